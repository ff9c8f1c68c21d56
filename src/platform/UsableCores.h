#pragma once

// Cores this process may run on. QThread::idealThreadCount() counts every core of the machine,
// so under taskset, a cgroup cpuset or a container's CPU list, pools sized from it start more
// threads than there are cores and the GUI thread waits for one.
namespace UsableCores {
int count();
}
