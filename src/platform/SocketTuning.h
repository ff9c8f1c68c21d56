#pragma once

// Turns Nagle's algorithm off (TCP_NODELAY) on every TCP socket the process has open that still
// has it on, and returns how many it changed. Qt 5's HTTP stack writes a request's header and
// its body in two writes, the body one event-loop turn later; with Nagle on, the body waits for
// the service to acknowledge the header, which a service holding its acknowledgement back for
// ~40 ms (delayed ACK) only does after that time: every POST and PUT paid it. Qt gives no access
// to its sockets, so they are found among the process's descriptors. Thread-safe; costs a few
// system calls per open descriptor.
int setLowDelayOnTcpSockets();
