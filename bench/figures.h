// The bench's measurements; each appends its figures.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report.h"

namespace tandem::bench {

// Lines from the line posted into GAB (MaxNodes 255 and 10), and a post into
// a queue 10,000 slots deep against one into an empty queue.
void MeasureInbound(std::vector<Figure>& figures, const std::string& buildDir);
void MeasureDeepQueue(std::vector<Figure>& figures);

// A queue of 10,000 messages rendered and sent, in-process and by the real
// program `tandem` of the build directory.
void MeasureOutbound(std::vector<Figure>& figures, const std::string& buildDir);

// The real program linked and idle: processor time and memory; and how soon
// a message posted by a GAB node reaches the line.
void MeasureIdle(std::vector<Figure>& figures, const std::string& buildDir);
void MeasureLatency(std::vector<Figure>& figures, const std::string& buildDir);

// The system calls `tid` makes while `work` runs, counted with strace -c
// attached to it; nothing when strace cannot attach.
std::optional<long> CountSystemCalls(pid_t tid, const std::function<void()>& work);

// Helpers shared by the measurements.
double Median(std::vector<double> values);
// Processor time (user and system) this thread has used so far, in seconds.
double ThreadCpuSeconds();
// `count` texts of `length` characters, each different.
std::vector<std::string> Texts(std::size_t count, std::size_t length, const std::string& what);

}  // namespace tandem::bench
