/*
 * Declares the four benchmark modes, which all run against a server on a given port; Inserts and
 * Batches also take folders for their in-process half.
 */
#pragma once

#include <string>

namespace vesk::bench {

void Latency(int port, const std::string& database, long round_trips);
void Inserts(int port, const std::string& database, long count, const std::string& instances,
             const std::string& local_folder);
void Batches(int port, const std::string& database, long rows, const std::string& instances,
             const std::string& local_folder);
void Load(int port, const std::string& database, int clients, int statements, int server_pid);

}  // namespace vesk::bench
