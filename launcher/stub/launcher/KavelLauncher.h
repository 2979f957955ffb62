/* The stand-in launcher's window, as KavelDlg's stand-in finds it. The
 * program (KavelLauncher.exe) shows one top-level window of this class and
 * ends when it is closed; started with KAVEL_LAUNCHER_REFUSE_ARG it ignores
 * WM_CLOSE, standing in for a launcher that will not exit. */
#pragma once

#define KAVEL_LAUNCHER_CLASS "KavelLauncherStubWindow"
#define KAVEL_LAUNCHER_CLASS_W L"KavelLauncherStubWindow"
#define KAVEL_LAUNCHER_REFUSE_ARG "/refuse-close"
