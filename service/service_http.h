#pragma once
// The network side of the service: cpp-httplib carries requests to requests.h and its replies back.
#include <string>

#include "service/requests.h"

// Listens on the options' address, prints "listening on HOST:PORT" (with the port it got) to
// stdout once it does, and serves until SIGTERM or SIGINT. False with a reason when it could not
// listen. Call it before any other thread exists: it keeps the two signals for its own thread.
bool serve(const ServiceContext& context, std::string& error);
