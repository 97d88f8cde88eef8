// Links between the pool engine and the process-wide slots; not for kernels.
#pragma once

#include "pool.hpp"

namespace tessary::detail {

// False for a pool built before a fork() that made this process: its threads
// exist only in the parent. Work sent to such a pool runs on the caller.
bool pool_usable_here(const Pool& pool) noexcept;

// Called in the child right after fork(), while it has a single thread: marks
// every existing pool as belonging to the parent and forgets that the forking
// thread was a worker. Touches no pool memory.
void forget_pools_after_fork() noexcept;

}  // namespace tessary::detail
