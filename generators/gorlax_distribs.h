// Probability tables over whole frequencies for the SineRobin generator.
//
// Each builder fills `distrib` (distrib_size entries), its running sum
// `dist_marks`, and the smallest non-zero and the largest entry. The equal
// shape spreads 1/(high - low) over the indices low ... high - 1; the three
// peaked shapes put a peak at round(width * center_fact), width = |high - low|,
// and let the values fall off on both sides: linearly (spiky), geometrically
// (smooth) or by repeated redistribution (Umver). The peaked shapes occupy
// indices 0 ... width and are not shifted by low.
//
// Bounds: low and high are taken within 0 ... distrib_size, the centre
// fraction within 0 ... 1 (NaN counts as 0), the peak index within the table,
// and the width at most distribs_max_width; every write stays inside the
// table. A width of 0 leaves the table empty (all zero).
//
// They allocate nothing (the scratch list lives on the stack) and print
// nothing, except the equal shape's "E Q U U S" line, so the output thread may
// call them.
#pragma once

constexpr int distribs_max_width = 2048;

void makeEqualDistribution(const int distrib_size, const int low, const int high, float* distrib, float* dist_marks,
                           float* distrib_minimum, float* distrib_maximum);
void makeDistri(const int distrib_size, const int low, const int high, const float center_fact, const float height,
                float* distrib, float* dist_marks, float* distrib_minimum, float* distrib_maximum);
void makeDistriByParting(const int distrib_size, const int low, const int high, const float center_fact,
                         const float divisor, float* distrib, float* dist_marks, float* distrib_minimum,
                         float* distrib_maximum);
void makeDistriByUmverteilung(const int distrib_size, const int low, const int high, const float center_fact,
                              const float part, float* distrib, float* dist_marks, float* distrib_minimum,
                              float* distrib_maximum);
