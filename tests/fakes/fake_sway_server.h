#pragma once
// A fake sway: a listening IPC socket in a temporary folder that serves one connection on a
// thread of its own, either from a script (each request answered with JSON, as sway would) or
// with raw bytes (whatever the client must cope with). It records the requests it read.

#include "common/fd.h"
#include "platform/sway/ipc.h"
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vantorel::test {

class FakeSwayServer {
  public:
    using Answer = std::function<nlohmann::json(uint32_t type, const std::string& payload)>;

    // Listens; serves nothing until serve() or replyOnce().
    FakeSwayServer() {
        listen_ = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path_.size() >= sizeof addr.sun_path)
            throw std::length_error("socket path too long: " + path_);
        std::strcpy(addr.sun_path, path_.c_str());
        if (!listen_ ||
            ::bind(listen_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_.get(), 4) != 0)
            throw std::system_error(errno, std::generic_category(), "listen on " + path_);
    }
    explicit FakeSwayServer(Answer answer) : FakeSwayServer() { serve(std::move(answer)); }
    ~FakeSwayServer() {
        // Ends a wait for a client that never came; a connection runs until the client hangs up.
        ::shutdown(listen_.get(), SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
    }
    FakeSwayServer(const FakeSwayServer&) = delete;
    FakeSwayServer& operator=(const FakeSwayServer&) = delete;

    // Answers every request of the next connection with answer(type, payload) until the client
    // hangs up. A connection served before is waited for first.
    void serve(Answer answer) {
        if (thread_.joinable())
            thread_.join();
        thread_ = std::thread([this, answer = std::move(answer)] {
            Fd conn(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            while (const std::optional<Request> r = read(conn)) {
                const std::string body = answer(r->type, r->payload).dump();
                const std::string reply = sway::encodeHeader(r->type, uint32_t(body.size())) + body;
                ::send(conn.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        });
    }

    // Answers the first request of the next connection with `bytes` as they are, then hangs
    // up; with `keepOpen`, waits for the client to hang up instead.
    void replyOnce(std::string bytes, bool keepOpen = false) {
        if (thread_.joinable())
            thread_.join();
        thread_ = std::thread([this, bytes = std::move(bytes), keepOpen] {
            Fd conn(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!read(conn))
                return;
            ::send(conn.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (keepOpen) {
                char byte;
                ::recv(conn.get(), &byte, 1, 0);
            }
        });
    }

    const std::string& path() const { return path_; }
    // Each request read so far as it came, header and payload.
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const Request& r : requests_)
            out.push_back(r.raw);
        return out;
    }
    // The payloads of the RUN_COMMAND requests read so far.
    std::vector<std::string> commands() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const Request& r : requests_)
            if (r.type == uint32_t(sway::MessageType::runCommand))
                out.push_back(r.payload);
        return out;
    }

  private:
    struct Request {
        uint32_t type = 0;
        std::string payload, raw;
    };

    // The next whole request, recorded; none once the client hung up or sent it cut short.
    std::optional<Request> read(const Fd& conn) {
        char header[sway::kHeaderSize];
        if (!conn || ::recv(conn.get(), header, sizeof header, MSG_WAITALL) != sizeof header)
            return std::nullopt;
        Request r;
        uint32_t length = 0;
        std::memcpy(&length, header + 6, 4);
        std::memcpy(&r.type, header + 10, 4);
        r.payload.assign(length, '\0');
        if (length && ::recv(conn.get(), r.payload.data(), length, MSG_WAITALL) != ssize_t(length))
            return std::nullopt;
        r.raw = std::string(header, sizeof header) + r.payload;
        std::lock_guard lock(mutex_);
        requests_.push_back(r);
        return r;
    }

    TempDir dir_{"vantorel-fake-sway"};
    std::string path_ = (dir_.path() / "sock").string();
    Fd listen_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

} // namespace vantorel::test
