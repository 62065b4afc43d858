#pragma once

#include <cstdint>

namespace PLX {

class Socket;

// The longest single wait of a budgeted transfer, so that budgets follow the uptime clock (tests move it).
constexpr int kTransferSliceMs = 1000;

// The part of a budget that started at start (an uptimeMs reading) not yet spent, at most kTransferSliceMs; 0
// when it is spent.
int budgetSliceLeft(uint32_t start, uint32_t budgetMs);

// Exact transfers on a non-blocking socket within what is left of a budget: the channel handshake's blocks. 0,
// eErrorCodeTimeout when the budget ran out first (a part may have moved), or the socket's first failure.
int sendExactly(Socket& socket, const uint8_t* data, int length, uint32_t start, uint32_t budgetMs);
int receiveExactly(Socket& socket, uint8_t* buffer, int length, uint32_t start, uint32_t budgetMs);

} // namespace PLX
