/*
 * Small calculations the measurements share: a median, the calling thread's processor time and
 * numbered sample texts.
 */
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include "figures.h"

namespace tandem::bench {

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  // An even count takes the mean of the middle two: 1, 2, 4, 9 gives 3.
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double ThreadCpuSeconds() {
  rusage use{};
  ::getrusage(RUSAGE_THREAD, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

std::vector<std::string> Texts(std::size_t count, std::size_t length, const std::string& what) {
  std::vector<std::string> texts;
  texts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char head[32];
    // The number in front makes the texts differ, so length must leave room for its digits.
    std::snprintf(head, sizeof head, "%06zu ", i);
    std::string text = head + what;
    while (text.size() < length) text += " and so on";
    text.resize(length);
    if (text.back() == ' ') text.back() = '.';
    texts.push_back(text);
  }
  return texts;
}

}  // namespace tandem::bench
