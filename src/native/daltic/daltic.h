#pragma once
/* Curve comparator library: the difference score of two IV curves. */

#ifdef _WIN32
#define DALTIC_API __declspec(dllexport)
#else
#define DALTIC_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the noise floors kept in force for the next comparisons: voltage in volts, current in
   amperes. Negative or non-finite floors count as 0. */
DALTIC_API void SetMinVC(double min_var_v, double min_var_c);

/* Score of two closed curves, point k being (voltages[k] V, currents[k] A): 0 for the same loop,
   growing towards 1 with the difference. NaN for fewer than 2 points, null arrays or non-finite
   values. The arrays are only read during the call. */
DALTIC_API double CompareIVC(double* voltages_1, double* currents_1, int count_1, double* voltages_2,
                             double* currents_2, int count_2);

#ifdef __cplusplus
}
#endif
