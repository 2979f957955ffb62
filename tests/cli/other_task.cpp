// Registers (or removes, with "remove") a task named "KBackup" as another
// program would: a definition of its own, without kbk's mark. For the test
// of kbk schedule beside a task it must not take over.
#include <windows.h>
#include <taskschd.h>

#include <stdio.h>
#include <string.h>

// Connects to the Task Scheduler over COM and creates or deletes one task in its root folder. Each
// step runs only while hr holds success, so the first failure skips the rest, reaches the shared
// cleanup and ends as a message with the code and exit status 1.
int main(int argc, char **argv) {
  bool remove = argc > 1 && strcmp(argv[1], "remove") == 0;
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  ITaskService *service = nullptr;
  ITaskFolder *folder = nullptr;
  // An empty VARIANT counts as an omitted argument: Connect then uses the local computer and the
  // current user's token.
  VARIANT none;
  VariantInit(&none);
  HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                (void **)&service);
  if (SUCCEEDED(hr)) hr = service->Connect(none, none, none, none);
  BSTR root = SysAllocString(L"\\"), name = SysAllocString(L"KBackup");
  if (SUCCEEDED(hr)) hr = service->GetFolder(root, &folder);
  if (SUCCEEDED(hr) && remove) {
    hr = folder->DeleteTask(name, 0);
  } else if (SUCCEEDED(hr)) {
    // The task as a whole is disabled in Settings, so its enabled logon trigger starts nothing
    // even if the task is left behind.
    BSTR xml = SysAllocString(
        L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
        L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
        L"<RegistrationInfo><Source>Another program</Source><Description>not kbk's</Description></RegistrationInfo>"
        L"<Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger></Triggers>"
        L"<Settings><Enabled>false</Enabled></Settings>"
        L"<Actions><Exec><Command>C:\\windows\\notepad.exe</Command></Exec></Actions></Task>");
    IRegisteredTask *task = nullptr;
    // An existing task of this name is overwritten, so a repeated run does not fail on it.
    hr = folder->RegisterTask(name, xml, TASK_CREATE_OR_UPDATE, none, none, TASK_LOGON_INTERACTIVE_TOKEN, none, &task);
    if (task != nullptr) task->Release();
    SysFreeString(xml);
  }
  SysFreeString(root);
  SysFreeString(name);
  // Interfaces must be released before CoUninitialize; a pointer is still null if the step that
  // fills it failed or was skipped.
  if (folder != nullptr) folder->Release();
  if (service != nullptr) service->Release();
  CoUninitialize();
  if (FAILED(hr)) fprintf(stderr, "other_task: 0x%08lx\n", (unsigned long)hr);
  return FAILED(hr) ? 1 : 0;
}
