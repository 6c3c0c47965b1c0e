// SPDX-License-Identifier: MIT
// Each routine beside the host C library doing the same work, under one TZ:
// the project reads "EST5EDT" off its front, the C library the whole rule,
// and both then keep the same daylight dates from 1987 on.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include "app/dateline.h"
#include "caltime/calendar.h"
#include "caltime/zone.h"

namespace {

constexpr const char* bench_tz = "EST5EDT,M4.1.0/2,M10.5.0/3";
// Counts from 1990-01-01 00:00:00 UTC onwards, 7919 s apart (a prime, so the
// hour, day and weekday all move), wrapping after about 40 years.
constexpr uint32_t first_count = 631152000;
constexpr uint32_t step = 7919;
constexpr uint32_t span = 160000 * step;

uint32_t next_count(uint32_t& i) {
  i = i + step < span ? i + step : 0;
  return first_count + i;
}

// 1024 readings spread the same way, as clock fields and as a C library tm.
struct Readings {
  caltime::clockdate date[1024];
  caltime::clocktime clock[1024];
  struct tm host[1024];
  Readings() {
    uint32_t i = 0;
    for (int k = 0; k < 1024; ++k) {
      ::time_t t = next_count(i) + 97 * step * static_cast<uint32_t>(k);
      struct tm f {};
      gmtime_r(&t, &f);
      date[k] = {static_cast<int16_t>(f.tm_year + 1900), static_cast<int8_t>(f.tm_mday), static_cast<int8_t>(f.tm_mon + 1)};
      clock[k] = {static_cast<uint8_t>(f.tm_min), static_cast<uint8_t>(f.tm_hour), 0, static_cast<uint8_t>(f.tm_sec)};
      f.tm_isdst = -1;
      host[k] = f;
    }
  }
};

const Readings& readings() {
  static const Readings r;
  return r;
}

void use_zone(const benchmark::State&) {
  setenv("TZ", bench_tz, 1);
  ::tzset();
}

// Runs `work` on a fresh count each iteration.
template <typename Work>
void over_counts(benchmark::State& state, Work work) {
  uint32_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(work(next_count(i)));
}

void ctime_dateline(benchmark::State& state) {
  over_counts(state, [](uint32_t u) {
    const caltime::time_t t = static_cast<caltime::time_t>(u);
    return dateline::ctime(&t);
  });
}

void ctime_libc(benchmark::State& state) {
  over_counts(state, [](uint32_t u) {
    const ::time_t t = u;
    return ::ctime(&t);
  });
}

void dostounix_caltime(benchmark::State& state) {
  const Readings& r = readings();
  unsigned k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(caltime::dostounix(&r.date[k], &r.clock[k]));
    k = (k + 1) & 1023;
  }
}

void mktime_libc(benchmark::State& state) {
  const Readings& r = readings();
  unsigned k = 0;
  for (auto _ : state) {
    struct tm f = r.host[k];
    benchmark::DoNotOptimize(::mktime(&f));
    k = (k + 1) & 1023;
  }
}

void gmtime_caltime(benchmark::State& state) {
  over_counts(state, [](uint32_t u) {
    const caltime::time_t t = static_cast<caltime::time_t>(u);
    return caltime::gmtime(&t);
  });
}

void gmtime_r_libc(benchmark::State& state) {
  struct tm f {};
  over_counts(state, [&f](uint32_t u) {
    const ::time_t t = u;
    return gmtime_r(&t, &f);
  });
}

// The zone EST5EDT as a value, read once, for the explicit-zone calls.
const caltime::zone& bench_zone() {
  static const caltime::zone z = [] {
    caltime::zone r;
    caltime::zone_from_tz(bench_tz, &r);
    return r;
  }();
  return z;
}

void localtime_rz_caltime(benchmark::State& state) {
  const caltime::zone* z = &bench_zone();
  caltime::tm f{};
  over_counts(state, [z, &f](uint32_t u) {
    const caltime::time_t t = static_cast<caltime::time_t>(u);
    return caltime::localtime_rz(z, &t, &f);
  });
}

void localtime_r_libc(benchmark::State& state) {
  struct tm f {};
  over_counts(state, [&f](uint32_t u) {
    const ::time_t t = u;
    return localtime_r(&t, &f);
  });
}

void ctime_rz_dateline(benchmark::State& state) {
  const caltime::zone* z = &bench_zone();
  char buf[dateline::text_bytes];
  over_counts(state, [z, &buf](uint32_t u) {
    const caltime::time_t t = static_cast<caltime::time_t>(u);
    return dateline::ctime_rz(z, &t, buf);
  });
}

void ctime_r_libc(benchmark::State& state) {
  char buf[26];
  over_counts(state, [&buf](uint32_t u) {
    const ::time_t t = u;
    return ::ctime_r(&t, buf);
  });
}

void dostounix_z_caltime(benchmark::State& state) {
  const caltime::zone* z = &bench_zone();
  const Readings& r = readings();
  unsigned k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(caltime::dostounix_z(z, &r.date[k], &r.clock[k]));
    k = (k + 1) & 1023;
  }
}

void tzset_caltime(benchmark::State& state) {
  for (auto _ : state) {
    caltime::tzset();
    benchmark::DoNotOptimize(caltime::timezone);
  }
}

}  // namespace

BENCHMARK(ctime_dateline)->Setup(use_zone);
BENCHMARK(ctime_libc)->Setup(use_zone);
BENCHMARK(dostounix_caltime)->Setup(use_zone);
BENCHMARK(mktime_libc)->Setup(use_zone);
BENCHMARK(gmtime_caltime)->Setup(use_zone);
BENCHMARK(gmtime_r_libc)->Setup(use_zone);
BENCHMARK(localtime_rz_caltime)->Setup(use_zone);
BENCHMARK(localtime_r_libc)->Setup(use_zone);
BENCHMARK(ctime_rz_dateline)->Setup(use_zone);
BENCHMARK(ctime_r_libc)->Setup(use_zone);
BENCHMARK(dostounix_z_caltime)->Setup(use_zone);
BENCHMARK(tzset_caltime)->Setup(use_zone);

BENCHMARK_MAIN();
