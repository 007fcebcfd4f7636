// What Wine cannot show: it takes every security descriptor and keeps none
// (GetSecurityInfo answers from the Unix mode bits), and it runs everything
// as one user. So the rights are set through the handle of what was checked:
// opened without following a link, a folder or junction swapped in between
// the check and the change is never the one changed. Taking over the owner
// comes first, since an owner may always rewrite the rights of what it owns.
#include "cli/service/service_rights_win32.h"

#include <windows.h>
// The security headers need windows.h first.
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "cli/service/service_paths_win32.h"
#include "cli/user_error.h"

namespace pondrix::cli {
namespace {

// FR is read (and list, for a folder); 0x1301bf is modify less changing rights.
constexpr const char* kDataFolderRights = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)";
constexpr const char* kLogFolderRights =
    "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;LS)(A;OICI;FR;;;BU)";
constexpr const char* kConfigRights = "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)";
constexpr const char* kLogRights = "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301bf;;;LS)(A;;FR;;;BU)";
constexpr const char* kAgain = "; remove it and run pondrix service install again.";

std::string windowsError(DWORD code) { return "Windows error " + std::to_string(code); }

class Descriptor {
 public:
  explicit Descriptor(const char* sddl) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor_, nullptr)) {
      throw UserError("Windows refused the service folder's rights (" + windowsError(GetLastError()) + ").");
    }
  }
  ~Descriptor() { LocalFree(descriptor_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  PSECURITY_DESCRIPTOR get() const { return descriptor_; }
  PSID owner() const {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    GetSecurityDescriptorOwner(descriptor_, &owner, &defaulted);
    return owner;
  }
  PACL dacl() const {
    PACL dacl = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    GetSecurityDescriptorDacl(descriptor_, &present, &dacl, &defaulted);
    return dacl;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// An administrator may take over what another user owns, with this privilege
// switched on; without it, opening such a file for its owner fails below.
void enablePrivilege(const char* name) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return;
  const Handle token(raw);
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid))
    AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
}

enum class Kind { Folder, File };

void checkIsPlain(const std::string& path, HANDLE file, Kind kind) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) {
    throw UserError("Could not read what " + path + " is (" + windowsError(GetLastError()) + ")" + kAgain);
  }
  const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    throw UserError(path + " is a link to another place, which the service must not follow" + kAgain);
  if (folder != (kind == Kind::Folder))
    throw UserError(path + (folder ? " is a folder, not a file" : " is a file, not a folder") + kAgain);
  if (!folder && info.nNumberOfLinks > 1)
    throw UserError(path + " has other names (hard links), whose rights would change with it" + kAgain);
}

void takeOver(const std::string& path, Kind kind, const char* rights) {
  const Handle file(CreateFileA(path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
  if (!file) {
    throw UserError("Could not open " + path + " to set its rights (" + windowsError(GetLastError()) +
                    "); run the command prompt as administrator.");
  }
  checkIsPlain(path, file.get(), kind);
  const Descriptor descriptor(rights);
  const DWORD error = SetSecurityInfo(
      file.get(), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      descriptor.owner(), nullptr, descriptor.dacl(), nullptr);
  if (error != ERROR_SUCCESS) {
    throw UserError("Could not set the rights of " + path + " (" + windowsError(error) +
                    "); run the command prompt as administrator.");
  }
}

// Made with its rights in one step, so no one can put a file in it first.
void makeOrTakeOver(const std::string& path, const char* rights) {
  const Descriptor descriptor(rights);
  SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
  if (CreateDirectoryA(path.c_str(), &security)) return;
  const DWORD error = GetLastError();
  if (error != ERROR_ALREADY_EXISTS) {
    throw UserError("Could not make the folder " + path + " (" + windowsError(error) +
                    "); run the command prompt as administrator.");
  }
  takeOver(path, Kind::Folder, rights);
}

// Present as anything at all: a link or a folder in a file's place is refused, not passed over.
bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

void secureServiceFolders() {
  enablePrivilege(SE_TAKE_OWNERSHIP_NAME);
  enablePrivilege(SE_RESTORE_NAME);
  makeOrTakeOver(serviceDataFolder(), kDataFolderRights);
  makeOrTakeOver(serviceLogFolder(), kLogFolderRights);
  if (exists(serviceConfigPath())) takeOver(serviceConfigPath(), Kind::File, kConfigRights);
  if (exists(serviceLogPath())) takeOver(serviceLogPath(), Kind::File, kLogRights);
}

}  // namespace pondrix::cli
