// The Windows Task Scheduler (2.0): ITaskService, the root task folder, one
// task registered from the XML definition for the current user with an
// interactive token. Elsewhere there is no Task Scheduler. See
// taskschd/scheduler.h.
#include "taskschd/scheduler.h"

#include "os/os.h"

#include <stdio.h>

// Registers, inspects and deletes one scheduled task under a fixed name, and supplies the paths
// and user name that go with it. On Windows each of those three calls opens its own Scheduler
// session and looks the task up through Existing; registering and deleting stop with SCHED_TAKEN
// when the task is not ours and replace is false. Results are SCHED_ codes, with the system's code
// and words in ScheduleError. Strings stay in code page 932 outside and turn wide only at the
// system calls. Elsewhere the three calls answer SCHED_NONE, while the path and user functions
// still work.
std::string ScheduleErrorCode(const ScheduleError &error) {
  char code[16];
  snprintf(code, sizeof code, "0x%08lX", (unsigned long)error.code);
  return code;
}

int ScheduleBackupTask(const ScheduledBackup &backup, bool replace, ScheduleError *error) {
  *error = ScheduleError();
  // Made now, so that the first run does not fail on it; nothing is
  // registered for a folder that cannot be made.
  if (!OsIsFolder(backup.folder.c_str()) && OsMakeFolder(backup.folder.c_str()) != 0) return SCHED_NO_FOLDER;
  // The XML is still code page 932 here; ScheduleRegister widens it, so the encoding named is the
  // one the Scheduler receives.
  return ScheduleRegister(ScheduleTaskXml(backup, "UTF-16"), replace, error);
}

#ifdef _WIN32
#include <windows.h>
#include <lmcons.h>
#include <taskschd.h>

#include <stdio.h>

namespace {

// The definition, paths and names are code page 932 whatever the system's
// ANSI code page; the system's own words are in that code page (native text).
std::wstring Wide(const std::string &cp932) {
  // A length of -1 makes the count include the NUL: "AB" gives 3, and the final resize cuts the
  // string back to 2. A failed conversion leaves a single NUL and so ends as an empty string.
  int n = MultiByteToWideChar(932, 0, cp932.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? (size_t)n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(932, 0, cp932.c_str(), -1, &out[0], n);
  out.resize(wcslen(out.c_str()));
  return out;
}

std::string Narrow(const wchar_t *wide, unsigned codePage = 932) {
  if (wide == nullptr) return "";
  int n = WideCharToMultiByte(codePage, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? (size_t)n : 1, '\0');
  if (n > 0) WideCharToMultiByte(codePage, 0, wide, -1, &out[0], n, nullptr, nullptr);
  out.resize(strlen(out.c_str()));
  return out;
}

// The system's own words for a failure.
void SystemText(HRESULT hr, ScheduleError *error) {
  wchar_t *text = nullptr;
  // With ALLOCATE_BUFFER the system stores its own buffer's address in text, hence the cast and
  // the LocalFree. IGNORE_INSERTS is needed because no arguments are passed for placeholders such
  // as %1.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, (DWORD)hr, 0, (wchar_t *)&text, 0, nullptr);
  std::string out = n > 0 ? Narrow(text, CP_ACP) : "";
  if (text != nullptr) LocalFree(text);
  // System messages usually end in a full stop and a line break; "Access is denied.\r\n" becomes
  // "Access is denied", ready to stand inside a caller's sentence.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  error->notWindows = false;
  error->code = (long)hr;
  error->text = out;
}

// Fills error whatever the outcome, so a caller that goes on after SCHED_NOT_FOUND must reset it.
int Classify(HRESULT hr, ScheduleError *error) {
  SystemText(hr, error);
  if (hr == E_ACCESSDENIED || hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) return SCHED_DENIED;
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
    return SCHED_NOT_FOUND;
  return SCHED_FAILED;
}

// Owns one COM reference and releases it at the end of its scope. Taking the address exposes the
// raw pointer for an out parameter without releasing what it held, so it must be empty then; a
// copy would release the same reference twice.
template <typename T>
struct Com {
  T *p = nullptr;
  ~Com() {
    if (p != nullptr) p->Release();
  }
  T **operator&() { return &p; }
  T *operator->() { return p; }
};

struct Bstr {
  BSTR b;
  explicit Bstr(const std::wstring &text) : b(SysAllocString(text.c_str())) {}
  ~Bstr() { SysFreeString(b); }
};

// COM for this thread and the Scheduler's root folder.
class Scheduler {
 public:
  int Open(ScheduleError *error) {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE (already initialized on this thread) counts as success and also needs its
    // CoUninitialize. RPC_E_CHANGED_MODE means COM runs here in another mode: it is usable, but
    // this object owes no uninitialize.
    initialized_ = SUCCEEDED(hr);
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) return Classify(hr, error);
    hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService, (void **)&service_.p);
    if (FAILED(hr)) {
      SystemText(hr, error);
      return SCHED_NONE;  // not registered: a system without Task Scheduler 2.0
    }
    VARIANT none;
    VariantInit(&none);
    // Four empty variants mean the local computer and the current user.
    hr = service_->Connect(none, none, none, none);
    if (FAILED(hr)) {
      int rc = Classify(hr, error);
      return rc == SCHED_DENIED ? rc : SCHED_NONE;  // the service is off or unreachable
    }
    Bstr root(L"\\");
    hr = service_->GetFolder(root.b, &folder_.p);
    return FAILED(hr) ? Classify(hr, error) : SCHED_OK;
  }
  // Members are destroyed only after this body, which would be after CoUninitialize, so both
  // interfaces are released by hand first. Nulling them keeps the Com destructors from releasing
  // again.
  ~Scheduler() {
    if (folder_.p != nullptr) folder_.p->Release();
    folder_.p = nullptr;
    if (service_.p != nullptr) service_.p->Release();
    service_.p = nullptr;
    if (initialized_) CoUninitialize();
  }
  ITaskService *service() { return service_.p; }
  ITaskFolder *folder() { return folder_.p; }

 private:
  bool initialized_ = false;
  Com<ITaskService> service_;
  Com<ITaskFolder> folder_;
};

// Converted during static initialization, so nothing may call into the Scheduler from another
// file's static initializer.
const std::wstring kName = Wide(kScheduleTaskName);

// The registered task's definition, and whether it is ours (its source).
int Existing(Scheduler *s, IRegisteredTask **task, std::string *xml, bool *ours, ScheduleError *error) {
  // The caller owns the reference put in *task. When the lookup fails, *xml and *ours keep the
  // values they had; an unreadable definition gives empty text and so counts as not ours.
  Bstr name(kName);
  HRESULT hr = s->folder()->GetTask(name.b, task);
  if (FAILED(hr)) return Classify(hr, error);
  BSTR text = nullptr;
  xml->clear();
  if (SUCCEEDED((*task)->get_Xml(&text)) && text != nullptr) *xml = Narrow(text);
  SysFreeString(text);
  // A Scheduler that keeps too little of a definition to tell (Wine keeps no
  // source): the task of our name counts as ours only when it says so.
  *ours = xml->find(kScheduleSource) != std::string::npos;
  return SCHED_OK;
}

// A DATE counts days from 30 December 1899, with the time as the fraction: 2.25 gives "1900-01-01
// 06:00:00". Zero stands for no time and gives an empty string.
std::string Time(DATE when) {
  SYSTEMTIME st;
  if (when == 0 || !VariantTimeToSystemTime(when, &st)) return "";
  char text[32];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
           st.wSecond);
  return text;
}

}  // namespace

int ScheduleRegister(const std::string &xml, bool replace, ScheduleError *error) {
  Scheduler s;
  int rc = s.Open(error);
  if (rc != SCHED_OK) return rc;
  {
    Com<IRegisteredTask> old;
    std::string oldXml;
    bool ours = false;
    rc = Existing(&s, &old.p, &oldXml, &ours, error);
    if (rc == SCHED_OK && !ours && !replace) return SCHED_TAKEN;
    // Not found is the normal first registration: the name is free, and the lookup's error is
    // wiped so that it does not outlive a success.
    if (rc != SCHED_OK && rc != SCHED_NOT_FOUND) return rc;
    *error = ScheduleError();
  }
  Bstr name(kName), definition(Wide(xml));
  VARIANT none;
  VariantInit(&none);
  VARIANT sddl;
  VariantInit(&sddl);
  Com<IRegisteredTask> task;
  // CREATE_OR_UPDATE covers both cases let through above, a free name and a task that may be
  // replaced. The interactive token needs no stored password, so the task runs only while the user
  // is logged on.
  HRESULT hr = s.folder()->RegisterTask(name.b, definition.b, TASK_CREATE_OR_UPDATE, none, none,
                                        TASK_LOGON_INTERACTIVE_TOKEN, sddl, &task.p);
  return FAILED(hr) ? Classify(hr, error) : SCHED_OK;
}

int ScheduleQuery(ScheduledTask *out, ScheduleError *error) {
  Scheduler s;
  int rc = s.Open(error);
  if (rc != SCHED_OK) return rc;
  Com<IRegisteredTask> task;
  rc = Existing(&s, &task.p, &out->xml, &out->ours, error);
  if (rc != SCHED_OK) return rc;
  TASK_STATE state = TASK_STATE_UNKNOWN;
  task->get_State(&state);
  // A state outside the known range is reported as unknown; the others pass on with the system's
  // own numbers.
  out->state = state >= TASK_STATE_UNKNOWN && state <= TASK_STATE_RUNNING ? (int)state : SCHED_STATE_UNKNOWN;
  // The getters' results are not checked; a time still zero afterwards comes out as an empty
  // string.
  DATE last = 0, next = 0;
  LONG result = 0;
  task->get_LastRunTime(&last);
  task->get_NextRunTime(&next);
  task->get_LastTaskResult(&result);
  out->lastRun = Time(last);
  // SCHED_S_TASK_HAS_NOT_RUN: no run to tell of.
  if (result == 0x00041303L) out->lastRun.clear();
  out->lastResult = (long)result;
  out->nextRun = Time(next);
  return SCHED_OK;
}

int ScheduleDelete(bool replace, ScheduleError *error) {
  Scheduler s;
  int rc = s.Open(error);
  if (rc != SCHED_OK) return rc;
  {
    Com<IRegisteredTask> task;
    std::string xml;
    bool ours = false;
    rc = Existing(&s, &task.p, &xml, &ours, error);
    // Unlike in ScheduleRegister, a missing task ends the call here, with SCHED_NOT_FOUND.
    if (rc != SCHED_OK) return rc;
    if (!ours && !replace) return SCHED_TAKEN;
  }
  Bstr name(kName);
  HRESULT hr = s.folder()->DeleteTask(name.b, 0);
  return FAILED(hr) ? Classify(hr, error) : SCHED_OK;
}

namespace {

// This program's path, or "".
std::wstring OwnPath() {
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, &path[0], 32768);
  // A return equal to the buffer size means the path was cut short, so it is treated like a
  // failure.
  if (n == 0 || n >= 32768) return L"";
  path.resize(n);
  return path;
}

}  // namespace

std::string ScheduleWindowlessProgram() {
  std::wstring self = OwnPath();
  if (self.empty()) return "";
  size_t slash = self.find_last_of(L"\\/");
  // Keeps everything up to and including the last separator: "C:\Tools\kbk.exe" leads to
  // "C:\Tools\kbkw.exe". A path without one gives the bare name.
  std::wstring twin = self.substr(0, slash == std::wstring::npos ? 0 : slash + 1) + L"kbkw.exe";
  DWORD attributes = GetFileAttributesW(twin.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return "";
  return Narrow(twin.c_str());
}

std::string ScheduleOwnProgram() {
  std::wstring self = OwnPath();
  return self.empty() ? "kbk.exe" : Narrow(self.c_str());
}

std::string ScheduleAbsolute(const std::string &path) {
  std::wstring wide = Wide(path);
  // This first call returns the size with the NUL, the second the length without it, so got must
  // be below n. On failure the path goes back as it was given.
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  DWORD got = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
  if (got == 0 || got >= n) return path;
  full.resize(got);
  return Narrow(full.c_str());
}

std::string ScheduleUser() {
  wchar_t user[UNLEN + 1];
  DWORD n = UNLEN + 1;
  if (!GetUserNameW(user, &n)) return "";
  wchar_t domain[256];
  DWORD d = GetEnvironmentVariableW(L"USERDOMAIN", domain, 256);
  std::string name = Narrow(user);
  // A USERDOMAIN that is unset or does not fit the buffer leaves the user name alone, without the
  // "DOMAIN\" prefix.
  return d > 0 && d < 256 ? Narrow(domain) + "\\" + name : name;
}

#else
#include <pwd.h>
#include <unistd.h>

namespace {

int NoScheduler(ScheduleError *error) {
  *error = ScheduleError();
  // Tells this SCHED_NONE apart from that of a Windows whose Scheduler cannot be reached, where
  // SystemText sets the flag to false.
  error->notWindows = true;
  return SCHED_NONE;
}

}  // namespace

int ScheduleRegister(const std::string &, bool, ScheduleError *error) { return NoScheduler(error); }
int ScheduleQuery(ScheduledTask *, ScheduleError *error) { return NoScheduler(error); }
int ScheduleDelete(bool, ScheduleError *error) { return NoScheduler(error); }

std::string ScheduleWindowlessProgram() { return ""; }

std::string ScheduleOwnProgram() {
  char path[4096];
  // readlink writes no NUL; the byte held back leaves room for the one added below.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "kbk";
  path[n] = '\0';
  return path;
}

std::string ScheduleAbsolute(const std::string &path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) return path;
  // Joined without tidying: "../b" in /home/u becomes "/home/u/../b".
  return std::string(here) + "/" + path;
}

std::string ScheduleUser() {
  // The entry belongs to the C library and must not be freed; it is null for a user id without
  // one.
  const struct passwd *pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : "";
}
#endif
