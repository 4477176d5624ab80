// A block of single-precision sines, four at a time, each bit for bit what
// the C library's sinf gives on this machine.
//
// glibc (since 2.28) computes sinf in double precision: below pi/4 an odd
// polynomial, below 120 a reduction by the nearest multiple of pi/2 and the
// sine or cosine polynomial, beyond that an integer reduction. On a processor
// with AVX2 and FMA it runs the variant built for them, whose steps are
// fused multiply-adds in a fixed order. gorlax_sines repeats the first two
// ranges with the same constants and the same operations, four lanes at a
// time; a group of four with any value outside them (120 and above, NaN,
// the infinities) goes to sinf itself, as does everything on a processor
// without AVX2 and FMA. tests/test_sines.cpp compares it with sinf.
#pragma once

// x[i] = sinf(x[i]) for i < n. Any thread; no allocation.
void gorlax_sines(float* x, int n);

// Whether gorlax_sines uses its own four-lane steps (AVX2 and FMA present).
bool gorlax_sines_vectorised();
