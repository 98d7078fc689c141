// One password check as a person's attempt costs it: the full iteration count of a new hash.
#include <benchmark/benchmark.h>

#include <string>

#include "core/password.h"
#include "core/crypto.h"

namespace kairon {
namespace {

void BM_VerifyPassword(benchmark::State& state) {
    SystemCrypto crypto;
    const auto stored = make_password_hash("合言葉 secret", crypto);
    if (!stored) {
        state.SkipWithError("no random source for the salt");
        return;
    }
    for (auto _ : state) {
        const bool matches = verify_password("合言葉 secret", *stored, crypto);
        benchmark::DoNotOptimize(matches);
        if (!matches) {
            state.SkipWithError("the password did not verify");
            break;
        }
    }
}
BENCHMARK(BM_VerifyPassword)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kairon
