// SPDX-License-Identifier: MIT
// dateline.exe with WriteFile and GetStdHandle scripted.  The back end calls
// both through their import slots, __imp_WriteFile and __imp_GetStdHandle;
// this unit defines those slots itself, pointing at stand-ins that follow the
// scripts of write_script.h and hand what they let through to the real
// KERNEL32 calls.  Linked before KERNEL32's import library, the slots take
// the place of its own, so windows.cpp is compiled and linked as it ships.
#include "platform/platform.h"
#include "tests/write_script.h"

extern "C" {
__declspec(dllimport) void* GetModuleHandleA(const char* name);
__declspec(dllimport) void* GetProcAddress(void* module, const char* name);
__declspec(dllimport) void SetLastError(uint32_t error);
}

namespace {

using write_file_call = int (*)(void* file, const void* bytes, uint32_t n, uint32_t* written, void* overlapped);
using get_std_handle_call = void* (*)(uint32_t which);

// GetStdHandle's names for standard output and error: (DWORD)-11 and -12.
constexpr uint32_t std_output_handle = 0xFFFFFFF5u;
constexpr uint32_t std_error_handle = 0xFFFFFFF4u;
constexpr uintptr_t invalid_handle_value = ~uintptr_t{0};
constexpr uint32_t error_invalid_handle = 6;  // ERROR_INVALID_HANDLE (winerror.h)

// The real KERNEL32 call `name`.
void* kernel32(const char* name) { return GetProcAddress(GetModuleHandleA("kernel32.dll"), name); }

write_file_call real_write_file() { return reinterpret_cast<write_file_call>(kernel32("WriteFile")); }
get_std_handle_call real_get_std_handle() { return reinterpret_cast<get_std_handle_call>(kernel32("GetStdHandle")); }

// The script of one stream, read from its variable at the first call.
write_script::script& script_of(uint32_t which) {
  static write_script::script out = write_script::parse(caltime::platform::find_env(write_script::stdout_variable));
  static write_script::script err = write_script::parse(caltime::platform::find_env(write_script::stderr_variable));
  return which == std_output_handle ? out : err;
}

void* scripted_get_std_handle(uint32_t which) {
  if (which == std_output_handle || which == std_error_handle) {
    const write_script::script& s = script_of(which);
    if (s.invalid_handle) return reinterpret_cast<void*>(invalid_handle_value);
    if (s.null_handle) return nullptr;
  }
  return real_get_std_handle()(which);
}

// A write to a handle the scripted GetStdHandle said is missing.  On Windows
// INVALID_HANDLE_VALUE is also the process's own pseudo-handle, so the back
// end must never write to it; the stand-in says so on the real standard
// error and fails, so that the test sees it.
int write_to_missing_handle(uint32_t* written) {
  static const char note[] = "scripted: WriteFile on a missing standard handle\r\n";
  uint32_t done = 0;
  real_write_file()(real_get_std_handle()(std_error_handle), note, sizeof note - 1, &done, nullptr);
  *written = 0;
  SetLastError(error_invalid_handle);
  return 0;
}

int scripted_write_file(void* file, const void* bytes, uint32_t n, uint32_t* written, void* overlapped) {
  if (file == nullptr || reinterpret_cast<uintptr_t>(file) == invalid_handle_value) return write_to_missing_handle(written);
  const bool out = file == real_get_std_handle()(std_output_handle);
  const bool err = file == real_get_std_handle()(std_error_handle);
  if (!out && !err) return real_write_file()(file, bytes, n, written, overlapped);
  const write_script::step step = write_script::take(script_of(out ? std_output_handle : std_error_handle));
  switch (step.what) {
    case write_script::kind::some:
      return real_write_file()(file, bytes, n < step.value ? n : step.value, written, overlapped);
    case write_script::kind::zero:
      *written = 0;
      return 1;
    case write_script::kind::failed:
    case write_script::kind::interrupted:  // no such result on Windows: taken as a failure
      *written = 0;
      SetLastError(step.value);
      return 0;
    case write_script::kind::all:
      break;
  }
  return real_write_file()(file, bytes, n, written, overlapped);
}

}  // namespace

// The import slots the back end's calls go through.
extern "C" {
extern write_file_call const scripted_write_file_slot __asm__("__imp_WriteFile");
extern get_std_handle_call const scripted_get_std_handle_slot __asm__("__imp_GetStdHandle");
write_file_call const scripted_write_file_slot = scripted_write_file;
get_std_handle_call const scripted_get_std_handle_slot = scripted_get_std_handle;
}
