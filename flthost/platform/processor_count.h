// The processors this program may run on: those of its affinity where the
// system has one, else all that are online.
#ifndef FLTHOST_PLATFORM_PROCESSOR_COUNT_H
#define FLTHOST_PLATFORM_PROCESSOR_COUNT_H

unsigned AvailableProcessors();

#endif  // FLTHOST_PLATFORM_PROCESSOR_COUNT_H
