// Counts every allocation of the benchmark that includes this (one source file per program):
// bytes in use now (gInUse) and at most (gPeak), as malloc gives them.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {
size_t gInUse = 0, gPeak = 0;
}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n != 0 ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  gInUse += malloc_usable_size(p);
  gPeak = std::max(gPeak, gInUse);
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  gInUse -= malloc_usable_size(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
