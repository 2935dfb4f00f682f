#pragma once
// Running many independent small jobs on several threads at once. Under a registry or file system
// that answers each request after a round trip, several requests under way at once finish several
// times sooner than the same requests one after another, even on few processors.
#include <cstddef>

// The number of processors the system reports.
unsigned ProcessorCount();

// Runs job(context, i) once for every i below `count`, on up to `max_threads` threads (the
// calling one among them), and returns when all are done. One thread only on a machine with one
// processor or for fewer than two jobs. A job must touch only what belongs to its own index.
void RunJobsInParallel(std::size_t count, unsigned max_threads, void (*job)(void* context, std::size_t index),
                       void* context);

// The same for a callable taking the index.
template <typename Job>
void ForEachInParallel(std::size_t count, unsigned max_threads, Job& job) {
  RunJobsInParallel(count, max_threads, [](void* context, std::size_t index) { (*static_cast<Job*>(context))(index); },
                    &job);
}
