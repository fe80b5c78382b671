#pragma once
// The memory of the test's or benchmark's own process.

// What the process holds resident now, in MiB (0 when it cannot be told).
double ResidentMib();

// Starts a new peak of the resident size from the size now, which it returns in bytes (0 when
// it cannot be told).
long StartResidentPeak();
// How far the resident size rose above `start` (from StartResidentPeak) at its peak since, in
// MiB.
double ResidentPeakGrowthMib(long start);
