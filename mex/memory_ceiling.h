// What this process can allocate now: the least of the machine's available
// memory, the cgroup's limit less its use, and the address-space and data
// limits less what the process maps.
#ifndef TRELLFIT_MEMORY_CEILING_H
#define TRELLFIT_MEMORY_CEILING_H

// Taken where none of the sources can be read (or on a system without
// them): the ceiling the module had before it could measure one.
constexpr double kFallbackCeilingBytes = 2147483648.0;

// Bytes; kFallbackCeilingBytes when nothing could be read.
double memory_ceiling_bytes();

#endif
