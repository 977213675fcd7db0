// Real roots of quadratic and monic cubic equations, shared by the probe interpolation, the
// particle shapes and the lighting code.
#pragma once

// Solves a t^2 + b t + c = 0. Returns the number of roots (0, 1 or 2): one root -c / b when a is
// nearly 0 (none when b is too), else none for a negative discriminant and two otherwise (also for
// a double root), the larger-signed (s - b) / 2a first.
int SolveQuadratic(float a, float b, float c, float* first, float* second);

// Real roots of x^3 + a x^2 + b x + c = 0 in double precision. Returns 1 (first root only) or 3.
// A triple root (where the trigonometric form would divide by zero) gives the root three times.
int SolveCubic(double a, double b, double c, double* first, double* second, double* third);
