// Tandem's entry point. The start-up order is built up step by step.
#include <cstdio>

int main() {
  std::puts("");
  std::puts("Tandem v2.00 - Links GAB to another teleconference over the modem!");
  std::puts("");
  return 2;
}
