// SPDX-License-Identifier: MIT
// Windows back end, over KERNEL32 alone: GetLocalTime, the environment
// block of GetEnvironmentStringsA, WriteFile on the standard handles and
// ExitProcess.  Built freestanding, with no C run time: `start` is the
// program's entry point.
#include "platform/backend.h"
#include "platform/messages.h"

// The few KERNEL32 calls used, declared here rather than through the SDK
// headers, which bring the C run time's along.
extern "C" {
struct SYSTEMTIME {
  uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
__declspec(dllimport) void GetLocalTime(SYSTEMTIME* time);
__declspec(dllimport) char* GetEnvironmentStringsA();
__declspec(dllimport) void* GetStdHandle(uint32_t which);
__declspec(dllimport) int WriteFile(void* file, const void* bytes, uint32_t n, uint32_t* written, void* overlapped);
__declspec(dllimport) uint32_t GetLastError();
[[noreturn]] __declspec(dllimport) void ExitProcess(uint32_t status);
}

namespace caltime::platform {
namespace {

// GetStdHandle's names for standard output and error: (DWORD)-11 and -12.
constexpr uint32_t std_output_handle = 0xFFFFFFF5u;
constexpr uint32_t std_error_handle = 0xFFFFFFF4u;
constexpr uintptr_t invalid_handle_value = ~uintptr_t{0};
constexpr uint16_t milliseconds_per_hundredth = 10;
// System error codes (winerror.h) that have the host's words, and those of a
// pipe whose reader has gone: ERROR_BROKEN_PIPE and ERROR_NO_DATA on
// Windows, ERROR_PIPE_NOT_CONNECTED under Wine.
constexpr uint32_t error_access_denied = 5;
constexpr uint32_t error_invalid_handle = 6;
constexpr uint32_t error_disk_full = 112;
constexpr uint32_t error_handle_disk_full = 39;
constexpr uint32_t error_broken_pipe = 109;
constexpr uint32_t error_no_data = 232;
constexpr uint32_t error_pipe_not_connected = 233;
constexpr uint32_t largest_write = 0x40000000;  // well inside WriteFile's 32-bit count

// A standard handle, or null when the process has none.
void* std_handle(uint32_t which) {
  void* h = GetStdHandle(which);
  return reinterpret_cast<uintptr_t>(h) == invalid_handle_value ? nullptr : h;
}

// Writes n bytes of text to standard error, ignoring the outcome.
void write_error_quietly(const char* text, size_t n) {
  void* h = std_handle(std_error_handle);
  if (h == nullptr) return;
  while (n != 0) {
    uint32_t done = 0;
    if (!WriteFile(h, text, static_cast<uint32_t>(n), &done, nullptr) || done == 0) return;
    text += done;
    n -= done;
  }
}

// The clock's local reading; a reading the line cannot show (Windows clocks
// run from 1601 to 30827) ends the process with the message and status 1.
SYSTEMTIME local_now() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const reading r{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  if (!showable(r)) {
    char message[message_bytes];
    write_error_quietly(message, clock_refusal(r, "\r\n", message));
    ExitProcess(1);
  }
  return now;
}

}  // namespace

void read_date(int16_t* year, uint8_t* month, uint8_t* day) {
  const SYSTEMTIME now = local_now();
  *year = static_cast<int16_t>(now.wYear);
  *month = static_cast<uint8_t>(now.wMonth);
  *day = static_cast<uint8_t>(now.wDay);
}

void read_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths) {
  const SYSTEMTIME now = local_now();
  *hour = static_cast<uint8_t>(now.wHour);
  *minute = static_cast<uint8_t>(now.wMinute);
  *second = static_cast<uint8_t>(now.wSecond > 59 ? 59 : now.wSecond);
  *hundredths = static_cast<uint8_t>(now.wMilliseconds / milliseconds_per_hundredth);
}

// The block holds NAME=value entries, each ended by a zero byte, and an
// empty entry after the last.  The match is exact and case-sensitive, unlike
// GetEnvironmentVariableA's: "tz" is not TZ.  The block is never freed, so
// the value stays valid for the whole run.
const char* find_env(const char* name) {
  const char* entry = GetEnvironmentStringsA();
  if (entry == nullptr) return nullptr;
  while (*entry != 0) {
    size_t i = 0;
    while (name[i] != 0 && entry[i] == name[i]) ++i;
    if (name[i] == 0 && entry[i] == '=') return entry + i + 1;
    while (*entry != 0) ++entry;
    ++entry;
  }
  return nullptr;
}

// The command sets no variable, and no other process can set ours.
bool env_fixed() { return true; }

int write_all(const char* bytes, size_t n) {
  void* h = std_handle(std_output_handle);
  if (h == nullptr) return static_cast<int>(error_invalid_handle);
  while (n != 0) {
    const uint32_t chunk = n > largest_write ? largest_write : static_cast<uint32_t>(n);
    uint32_t done = 0;
    if (!WriteFile(h, bytes, chunk, &done, nullptr)) {
      const uint32_t error = GetLastError();
      return static_cast<int>(error != 0 ? error : error_invalid_handle);
    }
    if (done == 0) return static_cast<int>(error_handle_disk_full);
    bytes += done;
    n -= done;
  }
  return 0;
}

void report_write_error(int error) {
  const uint32_t code = static_cast<uint32_t>(error);
  if (code == error_broken_pipe || code == error_no_data || code == error_pipe_not_connected) return;
  const char* reason = code == error_invalid_handle                               ? words_bad_descriptor
                       : code == error_disk_full || code == error_handle_disk_full ? words_no_space
                       : code == error_access_denied                              ? words_permission_denied
                                                                                  : nullptr;
  char message[message_bytes];
  write_error_quietly(message, reason != nullptr ? write_error(reason, 0, "\r\n", message)
                                                 : write_error("Windows error", code, "\r\n", message));
}

void exit(uint8_t status) { ExitProcess(status); }

}  // namespace caltime::platform

int main();

// GCC calls __main from main on this target to run static constructors;
// the program has none.
extern "C" void __main() {}

// The entry point: Windows calls it with no arguments, and main ends the
// process itself through exit.
extern "C" [[noreturn]] void start() {
  main();
  caltime::platform::exit(0);
}
