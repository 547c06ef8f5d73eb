#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

// Times every iteration of a round-trip benchmark and reports the median and
// the 99th percentile in microseconds.
class LatencyRecorder {
public:
    void add(std::chrono::steady_clock::duration d) {
        m_samples.push_back(std::chrono::duration<double, std::micro>(d).count());
    }
    void report(benchmark::State& state) {
        if (m_samples.empty())
            return;
        std::sort(m_samples.begin(), m_samples.end());
        state.counters["median_us"] = m_samples[m_samples.size() / 2];
        state.counters["p99_us"] =
            m_samples[std::min(m_samples.size() - 1, m_samples.size() * 99 / 100)];
    }

private:
    std::vector<double> m_samples;
};
