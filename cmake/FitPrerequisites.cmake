# The maximum search forms its determinants in 80-bit extended precision (long double with a
# 64-bit mantissa) and adds its window sums with the vector code of x86-64 (SSE2 lanes, AVX2
# chosen at run time). Where either is missing the fit would not build, or would give other
# bits; stop here with one message that names what is missing.
include(CheckCXXSourceCompiles)

set(_corvalen_fit_missing "")

check_cxx_source_compiles([=[
#include <cfloat>
static_assert(LDBL_MANT_DIG == 64, "no 80-bit extended precision");
int main() { volatile long double x = 1.0L; return static_cast<int>(x) - 1; }
]=] CORVALEN_HAVE_EXTENDED_PRECISION)
if(NOT CORVALEN_HAVE_EXTENDED_PRECISION)
  list(APPEND _corvalen_fit_missing "80-bit extended precision (long double with a 64-bit mantissa)")
endif()

check_cxx_source_compiles([=[
typedef double v2d __attribute__((vector_size(16)));
#if !defined(__x86_64__) || !defined(__SSE2__)
#error "not x86-64"
#endif
__attribute__((target("avx2"))) void Sum4(double* p) {
  typedef double v4d __attribute__((vector_size(32)));
  v4d a = {p[0], p[1], p[2], p[3]};
  a += a;
  p[0] = a[0];
}
int main() {
  __builtin_cpu_init();
  double d[4] = {1, 2, 3, 4};
  v2d v = {d[0], d[1]};
  v += v;
  if (__builtin_cpu_supports("avx2")) Sum4(d);
  return static_cast<int>(v[0] + d[0]) == 0;
}
]=] CORVALEN_HAVE_FIT_VECTOR_CODE)
if(NOT CORVALEN_HAVE_FIT_VECTOR_CODE)
  list(APPEND _corvalen_fit_missing
       "the x86-64 vector code of the fit (SSE2 vector types, AVX2 target attribute, __builtin_cpu_supports)")
endif()

if(_corvalen_fit_missing)
  list(JOIN _corvalen_fit_missing " and " _corvalen_fit_text)
  message(FATAL_ERROR
    "Corvalen's maximum search cannot be built for this processor (${CMAKE_SYSTEM_PROCESSOR}) "
    "with ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}: missing ${_corvalen_fit_text}.")
endif()
