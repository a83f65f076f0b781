// The stand-in filter driver as a program, for the end-to-end tests and the demo. It listens at
// the device path and is steered by lines on standard input, answering one line each:
//
//   record SRC_IP SRC_PORT DST_IP DST_PORT PID   queue a connect record ("ok")
//   series COUNT FIRST_SRC_PORT DST_IP FIRST_DST_PORT   queue COUNT records, ports counting up
//   raw HEX                      queue raw bytes (a record cut short)
//   signal [COUNT]               datagrams to the notify socket ("ok SENT")
//   mode NAME                    normal, refuse_start, oversized, silent, drop
//   wedge PATH                   a listener at PATH with a full backlog that never accepts
//                                ("ok", or "error" when a connect would not wait)
//   stats                        "stats starts=N stops=N reads=N excludes=N exclude=PID
//                                 connections=N unanswered=N pending=BYTES"
//   history                      what the driver saw since the last "history", in order:
//                                "history 1:start 1:read 1:stop 1:stop 1:closed" (calls by
//                                name, and "closed" for a connection the client closed, each
//                                after the number of its connection)
//   quit
//
// Usage: connmon_standin DEVICE_PATH NOTIFY_PATH; prints "ready" once it listens.
#include <arpa/inet.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ports/connmon/tests/StandinDriver.h"

namespace {

bool ipOf(const std::string& text, uint32_t& ip)
{
    in_addr parsed;
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    ip = ntohl(parsed.s_addr);
    return true;
}

std::string fromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string run(standin::StandinDriver& driver,
                std::vector<std::unique_ptr<standin::WedgedListener>>& wedged,
                const std::string& line)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "record") {
        std::string src, dst;
        unsigned srcPort = 0, dstPort = 0, pid = 0;
        uint32_t srcIp = 0, dstIp = 0;
        if (!(in >> src >> srcPort >> dst >> dstPort >> pid) || !ipOf(src, srcIp) ||
            !ipOf(dst, dstIp))
            return "error";
        driver.queueRecord(standin::StandinDriver::record(
            srcIp, static_cast<uint16_t>(srcPort), dstIp, static_cast<uint16_t>(dstPort), pid));
        return "ok";
    }
    if (command == "series") {
        unsigned count = 0, srcPort = 0, dstPort = 0;
        std::string dst;
        uint32_t dstIp = 0;
        if (!(in >> count >> srcPort >> dst >> dstPort) || !ipOf(dst, dstIp))
            return "error";
        for (unsigned i = 0; i < count; ++i)
            driver.queueRecord(standin::StandinDriver::record(
                0x7F000001, static_cast<uint16_t>(srcPort + i), dstIp,
                static_cast<uint16_t>(dstPort + i), 1000 + i));
        return "ok";
    }
    if (command == "raw") {
        std::string hex;
        in >> hex;
        driver.queueBytes(fromHex(hex));
        return "ok";
    }
    if (command == "signal") {
        unsigned count = 1;
        in >> count;
        return "ok " + std::to_string(driver.signal(count));
    }
    if (command == "mode") {
        std::string name;
        standin::Mode mode;
        if (!(in >> name) || !standin::modeByName(name, mode))
            return "error";
        driver.setMode(mode);
        return "ok";
    }
    if (command == "wedge") {
        std::string path;
        if (!(in >> path))
            return "error";
        wedged.emplace_back(new standin::WedgedListener(path));
        return wedged.back()->wedged() ? "ok" : "error";
    }
    if (command == "stats") {
        standin::Stats s = driver.stats();
        std::ostringstream out;
        out << "stats starts=" << s.starts << " stops=" << s.stops << " reads=" << s.reads
            << " excludes=" << s.excludes << " exclude=" << s.lastExclude
            << " connections=" << s.connections << " unanswered=" << s.unanswered
            << " pending=" << s.pendingBytes;
        return out.str();
    }
    if (command == "history") {
        std::string out = "history";
        for (const std::string& event : driver.takeHistory())
            out += " " + event;
        return out;
    }
    return "error";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: connmon_standin DEVICE_PATH NOTIFY_PATH\n";
        return 2;
    }
    standin::StandinDriver driver(argv[1], argv[2]);
    int error = 0;
    if (!driver.start(error)) {
        std::cerr << "cannot listen at " << argv[1] << ": errno " << error << "\n";
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::vector<std::unique_ptr<standin::WedgedListener>> wedged;
    std::string line;
    while (std::getline(std::cin, line) && line != "quit")
        std::cout << run(driver, wedged, line) << std::endl;
    return 0;
}
