// SPDX-License-Identifier: MIT
// translate86: DATELINE.COM's 386 part, translated into 8086 code when the
// program is built.
//
// Usage: translate86 IMAGE SYMS OUT.s FORMS [--end=ADDRESS] [--start-flags] [--whole-end] [--fast-loops]
//                    [--dump=FROM-TO]
//        translate86 --routines   (the run-time's rows, for its test)
//   IMAGE  the linked program without its translation (loaded at 100h)
//   SYMS   its symbols as nm lists them, for _start386, __code386_end,
//          __translation, __bss_start and the run-time's (runtime86.S)
//   OUT.s  the translation, GNU as source for the 8086 (.arch i8086), to be
//          linked at __translation; its section .tpoints lists, for each
//          386 instruction, its address, where its translation starts,
//          the flags live there, the register words live there, and
//          which word each of AX, CX, DX and BX holds in place of its slot
//          (4 bits each from AX's up: the word's number plus 1, or 0) (the
//          lockstep test reads it)
//   FORMS  the instruction forms translated, and the liveness figures
//   --end  where the 386 part ends, when not at __code386_end (the tests'
//          small programs)
//   --start-flags  the flags and the registers at _start386 are given (in
//          the tests' small programs); else reading a flag there fails the
//          build, and ESP is taken to be __stack_top there, where the
//          start-up leaves SP (t_start clears its high word)
//   --whole-end  the end of the run (int 21h, function 4Ch) reads every
//          register word, so that the lockstep compares the whole state
//          there (the tests' small programs, whose results it shows); else
//          what DOS reads, AL (EAX's low word)
//   --fast-loops  the loops that qualify get a fast copy (loops.h).  Not
//          for DATELINE.COM: weighed by the file's model (a byte read
//          costs what 4 instructions cost from a hard disk, 15 from a
//          floppy), its two copies' 157 bytes cost more than the 167
//          instructions a run they save.  The tests' small programs take
//          it, so that the copies stay right for a program they pay in.
//   --dump  for each instruction from FROM to TO, its decoding, the flags
//          and register words live around it, its ranges and its 8086
//          lines as the peephole pass left them (the stop paths apart), on
//          standard output (for whoever has to debug the translation)
// The 386 part is decoded from _start386 on, one instruction after the
// other; an instruction of no form in the forms table (forms.cpp) fails the
// build, naming its address, bytes and mnemonic.
//
// The passes, in the order run() calls them (README.md beside this file
// says what each does and which tables they read): decode, flow (control
// flow and liveness), ranges, liveness refined by the ranges (refine.cpp),
// loops, then the emission over the whole program (program.cpp: each
// instruction through the emitter, the peephole pass, the stop paths, the
// check of undefined flags) and the outputs written here.
#include <execinfo.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "decode.h"
#include "emit.h"
#include "flow.h"
#include "insn.h"
#include "loops.h"
#include "kinds.h"
#include "points.h"
#include "program.h"
#include "refine.h"
#include "ranges.h"


namespace {

using namespace translate86;

// The symbols nm lists, a line each: the value in hex, the type letter and
// the name ("00000ee2 A __translation"), as it prints them for the link
// of either linker.
std::map<std::string, uint32_t> read_syms(const std::string& path) {
  std::ifstream f(path);
  if (!f) throw Failure("cannot read " + path);
  std::map<std::string, uint32_t> sym;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream s(line);
    std::string value, type, name;
    if (!(s >> value >> type >> name) || type.size() != 1) continue;
    if (value.find_first_not_of("0123456789abcdef") != std::string::npos || value.size() > 8) continue;
    sym[name] = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
  }
  return sym;
}

// The address an option gives (C notation: 0x1a3, or decimal), which must be
// inside the 64 KB segment; anything else is a Failure naming the option.
uint32_t address_option(const char* option, const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != 0 || errno != 0 || v > 0xFFFF || text[0] == '-')
    throw Failure(std::string(option) + "=" + text + ": not an address in the segment (0 to 0xffff)");
  return static_cast<uint32_t>(v);
}

// The 386's registers' names, by Reg.
const char* const kNames386[8] = {"EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI"};

// What the ranges prove of each register before instruction k, for --dump:
// " EAX=0x12 ESP=entry-0x8 [0xca00,0xca00] EBX=16 bits", nothing for the rest.
std::string describe(const Ranges& rg, size_t k) {
  std::string s;
  for (Reg r : kRegs) {
    const Value& v = rg.before[k][r];
    if (v.kind == Value::Unknown) continue;
    s += std::string(" ") + kNames386[index_of(r)] + "=";
    if (v.kind == Value::Const) s += hex(v.c);
    if (v.kind == Value::Zext) s += "at most " + hex(v.c);
    if (v.kind == Value::Stack) {
      const int32_t off = static_cast<int32_t>(v.c);
      s += off < 0 ? "entry-" + hex(static_cast<uint32_t>(-static_cast<int64_t>(off))) : "entry+" + hex(v.c);
      if (auto i = rg.interval(k, r))
        s += " [" + hex(static_cast<uint32_t>(i->lo)) + "," + hex(static_cast<uint32_t>(i->hi)) + "]";
    }
  }
  if (rg.function[k] == SIZE_MAX) s += " (no function of its own)";
  return s.empty() ? " none" : s;
}

// The command line: the four paths, then the options.
struct Options {
  std::string image, syms, out, forms;
  std::string end, dump;  // --end=, --dump= as given, or empty
  bool start_flags = false;
  bool whole_end = false;
  bool fast_loops = false;
};

Options parse_options(int argc, char** argv) {
  if (argc < 5)
    throw Failure("usage: translate86 IMAGE SYMS OUT.s FORMS [--end=ADDRESS] [--start-flags] [--whole-end] [--fast-loops] "
                  "[--dump=FROM-TO]");
  Options o{argv[1], argv[2], argv[3], argv[4], "", "", false, false, false};
  for (int k = 5; k < argc; ++k) {
    std::string a = argv[k];
    if (a.rfind("--end=", 0) == 0) o.end = a.substr(6);
    else if (a.rfind("--dump=", 0) == 0) o.dump = a.substr(7);
    else if (a == "--start-flags") o.start_flags = true;
    else if (a == "--whole-end") o.whole_end = true;
    else if (a == "--fast-loops") o.fast_loops = true;
    else throw Failure("unknown option " + a);
  }
  return o;
}

// The addresses the translation uses, from the link's symbols (and --end); fails
// where the 386 part is empty or runs past the image.
Symbols read_symbols(const Options& o, size_t image_bytes) {
  auto listed = read_syms(o.syms);
  auto need = [&](const char* name) {
    auto it = listed.find(name);
    if (it == listed.end()) throw Failure(o.syms + " has no " + name);
    return it->second;
  };
  const std::string& end_option = o.end;
  Symbols s;
  s.start386 = need("_start386");
  s.end386 = !end_option.empty() ? address_option("--end", end_option) : need("__code386_end");
  if (s.end386 <= s.start386)
    throw Failure("the 386 part is empty: it ends at " + hex(s.end386) + ", where it starts (" + hex(s.start386) +
                  ") or before");
  if (s.end386 - 0x100 > image_bytes)
    throw Failure("the 386 part ends at " + hex(s.end386) + ", past the image (" + hex(0x100 + static_cast<uint32_t>(image_bytes)) + ")");
  s.regs = need("t_regs");
  if (listed.count("__stack_top")) s.stack_top = listed.at("__stack_top");
  s.es = need("t_es");
  s.fs = need("t_fs");
  s.gs = need("t_gs");
  s.d = need("t_d");
  s.zero = need("t_zero");
  s.state_end = need("t_state_end");
  if (s.state_end < s.regs || s.state_end - s.regs > 0x80)
    throw Failure("the state (t_regs to t_state_end) is not within the 128 bytes BP reaches by a byte's displacement");
  // A routine nothing calls may be left out of the link (translate.cmake
  // links again with only those the translation calls).
  for (size_t r = 0; r < kRoutines; ++r) {
    auto it = listed.find(routine_name(static_cast<Routine>(r)));
    if (it == listed.end()) continue;
    s.routines[r] = it->second;
    s.present |= 1u << r;
  }

  return s;
}

// --dump=FROM-TO as the addresses it names; none (FROM past TO) without it.
std::pair<uint32_t, uint32_t> dump_range(const std::string& option) {
  if (option.empty()) return {1, 0};
  const size_t dash = option.find('-');
  if (dash == std::string::npos) throw Failure("--dump=" + option + ": not a range FROM-TO");
  return {address_option("--dump", option.substr(0, dash)), address_option("--dump", option.substr(dash + 1))};
}

// What --dump shows of each instruction: its decoding, whether in a fast
// copy, the flags and words live around it, its ranges and the 8086 lines
// the peephole pass left of it, on standard output.
void write_dump(const Emitter& t, const std::vector<Insn>& code, const Flow& fl, const Ranges& rg,
                const std::vector<Dumped>& dumped) {
  for (const auto& [k, from, to, fast] : dumped) {
    const Insn& in = code[k];
    std::string bytes;
    for (uint8_t b : in.bytes) {
      char two[4];
      std::snprintf(two, sizeof two, " %02x", b);
      bytes += two;
    }
    std::string copy;
    for (int r = 0; r < 8; ++r)
      if (fast >> r & 1) copy += std::string(copy.empty() ? "  fast copy, high words 0: " : " ") + kNames386[r];
    std::printf("%s:%s  %s (%s)%s  flags live in %s, out %s; words live in %s, out %s\n  ranges:%s\n%s",
                hex(in.addr).c_str(), bytes.c_str(), copy.c_str(), in.name.c_str(), in.form.c_str(), hex(fl.live_in[k]).c_str(),
                hex(fl.live_out[k]).c_str(), hex(fl.words_in[k]).c_str(), hex(fl.words_out[k]).c_str(),
                describe(rg, k).c_str(), t.text(from, to).c_str());
  }
}

// The forms list: each form translated with its mnemonics and count, the
// liveness and peephole figures, the fast copies, and what the start does
// not reach.
void write_forms_list(const std::string& path, const Emitter& t, const Symbols& s, const std::vector<Insn>& code,
                      const Flow& fl, const std::vector<FastLoop>& loops, std::map<size_t, int>& in_bx_of) {
  const size_t n = code.size();
  std::map<std::string, std::pair<std::set<std::string>, int>> forms;
  size_t dead = 0, dead_bytes = 0;
  std::string dead_ranges;
  for (size_t k = 0; k < n; ++k) {
    const Insn& in = code[k];
    if (!fl.reached[k]) {
      if (k == 0 || fl.reached[k - 1]) dead_ranges += (dead_ranges.empty() ? " " : ", ") + hex(in.addr);
      if (k + 1 == n || fl.reached[k + 1]) dead_ranges += "-" + hex(in.addr + in.len);
      ++dead;
      dead_bytes += in.len;
      continue;
    }
    auto& entry = forms[in.form];
    entry.first.insert(in.name);
    ++entry.second;
  }
  std::ofstream list(path);
  if (!list) throw Failure("cannot write " + path);
  list << "Instruction forms translated from the 386 part (" << hex(s.start386) << "-" << hex(s.end386)
       << "), " << n - dead << " instructions: " << forms.size() << " forms\n";
  for (auto& [key, v] : forms) {
    std::string names;
    for (auto& name : v.first) names += (names.empty() ? "" : " ") + name;
    char b[128];
    std::snprintf(b, sizeof b, "  %-9s %s  (%d)\n", key.c_str(), names.c_str(), v.second);
    list << b;
  }
  list << "Flags: " << t.stats().setters << " instructions set flags; for " << t.stats().dead
       << " of them no flag they set is read, so none is computed. Of the " << t.stats().tokens
       << " flags they set (LT, SF xor OF, counted as one), " << t.stats().live_tokens << " are read: liveness left out "
       << t.stats().tokens - t.stats().live_tokens << " flag computations\n";
  list << "Words the ranges give: " << t.stats().taken_known << " reads made immediates, " << t.stats().stored_known
       << " stored ahead of the translation that reads them; " << t.stats().unread
       << " instructions left out, nothing reading what they write\n";
  const PeepholeStats& peep = t.peephole_stats();
  list << "Peephole: " << peep.loads << " loads of a register word that a register held taken out, " << peep.moves
       << " made moves from that register, " << peep.stores << " stores of what the slot held taken out, "
       << peep.constants << " constants stored from a register that held them, " << peep.operands
       << " other reads of a slot made from the register that held it, " << peep.zeroed
       << " moves of 0 made an xor\n";
  list << "Allocation: " << t.allocation_stats().runs << " runs of code that keep a word in a register, "
       << t.allocation_stats().stores
       << " stores into a slot taken out, the word living on in its register; " << t.allocation_stats().held
       << " words that a point finds in a register; " << t.allocation_stats().coalesced
       << " moves through a register that nothing read after taken out\n";
  list << "Fast copies, the high words named 0: " << loops.size() << " loops";
  for (const FastLoop& loop : loops) {
    list << (&loop == &loops.front() ? ": " : ", ") << hex(code[loop.head].addr) << "-" << hex(code[loop.tail].addr);
    for (int r = 0; r < 8; ++r)
      if (loop.regs >> r & 1) list << " " << kNames386[r];
    const int w = in_bx_of.count(loop.head) ? in_bx_of[loop.head] : -1;
    if (w >= 0) list << " (" << kNames386[w / 2] << (w % 2 ? "'s high word" : "'s low word") << " in BX)";
  }
  list << "\n";
  list << "Run-time routines called:";
  for (size_t r = 0; r < kRoutines; ++r)
    if (t.routines_used() >> r & 1) list << " " << routine_name(static_cast<Routine>(r));
  list << "\n";
  list << "Not reached from the start, so not translated: " << dead << " instructions (" << dead_bytes << " bytes)"
       << (dead ? ":" + dead_ranges : "") << "\n";
  list.close();
  if (!list) throw Failure("cannot write " + path);
}

// translate86 --routines: the run-time's rows (facts.h), a line each, for
// the test that holds runtime86.S to them: the name, then reads, writes,
// takes, changes, sets, leaves, scratch and returns, in hex.
void write_routines() {
  for (size_t r = 0; r < kRoutines; ++r) {
    const RoutineRow& row = routine_row(static_cast<Routine>(r));
    std::printf("%s %x %x %x %x %x %x %d %d\n", row.name, row.reads, row.writes, unsigned{row.takes},
                unsigned{row.changes}, row.sets, row.leaves, row.scratch ? 1 : 0, row.returns ? 1 : 0);
  }
}

// The passes in order: decode, flow (with liveness), ranges, the loops worth
// a fast copy, emission; then the translation, its points, the dump and the
// forms list.  Returns the exit status.
int run(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--routines") {
    write_routines();
    return 0;
  }
  const Options o = parse_options(argc, argv);
  std::ifstream f(o.image, std::ios::binary);
  if (!f) throw Failure("cannot read " + o.image);
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Symbols s = read_symbols(o, image.size());
  if (s.end386 - 0x100 < image.size()) s.byte_past_end = image[s.end386 - 0x100];
  const auto [dump_from, dump_to] = dump_range(o.dump);
  std::ofstream file(o.out);
  if (!file) throw Failure("cannot write " + o.out);

  std::vector<Insn> code = decode_all(image, 0x100, s.start386, s.end386);
  // The start's stack, as the start-up leaves it, unless the tests give
  // the start its state (--start-flags).
  const std::optional<uint32_t> start_esp =
      o.start_flags || !s.stack_top ? std::nullopt : std::optional<uint32_t>(s.stack_top);
  Flow fl = analyse(code, o.start_flags, o.whole_end);
  Ranges rg = find_ranges(code, fl, start_esp);
  if (terminations_from_ranges(code, fl.targets, rg, o.whole_end)) {
    fl = analyse(code, o.start_flags, o.whole_end);
    rg = find_ranges(code, fl, start_esp);
  }
  refine_liveness(code, fl, rg);
  const std::vector<FastLoop> loops = o.fast_loops ? choose_fast_loops(code, fl, rg, s) : std::vector<FastLoop>{};
  Emitter t(s);
  std::vector<Dumped> dumped;
  std::map<size_t, int> in_bx_of;
  const std::string translation = emit_program(t, code, fl, rg, loops, dump_from, dump_to, dumped, in_bx_of);

  file << "# The 8086 translation of the 386 part " << hex(s.start386) << "-" << hex(s.end386)
       << ", made by translate86.\n    .code16\n    .arch i8086\n    .section .text86t, \"ax\"\n" << translation;
  write_dump(t, code, fl, rg, dumped);
  write_forms_list(o.forms, t, s, code, fl, loops, in_bx_of);
  file.close();
  if (!file) throw Failure("cannot write " + o.out);
  return 0;
}

// A fault of the translator's own that reaches the kernel (a stray
// pointer), or a check of the C++ library's that fails (an index out of
// range, whose message names the library's header), says so and names the
// translator's own place: the functions on the stack, innermost first.
void on_fault(int signal) {
  static const char message[] = "translate86: internal error: a fault (signal) in the translator, in:\n";
  if (::write(2, message, sizeof message - 1) < 0) {
  }
  void* frames[32];
  backtrace_symbols_fd(frames, backtrace(frames, 32), 2);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// The most memory the translator may take: a translation takes a few tens
// of MB, so a fault that allocates without end fails with bad_alloc, said
// as an internal error, long before the machine runs short.  (Not under
// AddressSanitizer, whose shadow memory is address space too.)
constexpr rlim_t kMemoryLimit = rlim_t{2} << 30;

void limit_memory() {
#if defined(__SANITIZE_ADDRESS__)
  return;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return;
#endif
#endif
  const rlimit limit{kMemoryLimit, kMemoryLimit};
  setrlimit(RLIMIT_AS, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  limit_memory();
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(signal, on_fault);
  try {
    return run(argc, argv);
  } catch (const Failure& e) {
    std::fprintf(stderr, "translate86: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {  // a fault of the translator's own: said, never a crash
    std::fprintf(stderr, "translate86: internal error: %s\n", e.what());
    return 1;
  }
}
