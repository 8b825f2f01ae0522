/*
 * Runs grid-host as a child process and talks to it over two pipes. show(), refresh() and dump()
 * each send one command line, then read reply lines until the closing word, so calls must follow
 * one another rather than overlap. dump() turns the lines into a GridSnapshot, whose lookups are
 * plain searches over its cells and rows. Bytes read beyond the current line stay in buffer_ for
 * the next call.
 */
#include "grid_host_client.h"

#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace vantorel::test {

const GridSnapshot::Cell* GridSnapshot::cell(std::uint64_t spaceID) const {
    for (const Cell& c : cells)
        if (c.spaceID == spaceID)
            return &c;
    return nullptr;
}

// Both ids are needed because one window may be listed under several Spaces. The pointer goes into
// `rows`, so it is good only while the snapshot lives unchanged.
const GridSnapshot::Row* GridSnapshot::row(std::uint32_t windowID, std::uint64_t spaceID) const {
    for (const Row& r : rows)
        if (r.windowID == windowID && r.spaceID == spaceID)
            return &r;
    return nullptr;
}

std::vector<std::uint64_t> GridSnapshot::spacesListing(std::uint32_t windowID) const {
    std::vector<std::uint64_t> out;
    for (const Row& r : rows)
        if (r.windowID == windowID)
            out.push_back(r.spaceID);
    return out;
}

GridHost::GridHost(TestDesktop& desktop, const std::vector<std::string>& extraEnv) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("grid-host: no pipe");
    // The child gets copies of in[0] and out[1] as its standard input and output. O_CLOEXEC keeps
    // the other ends out of it; if it held in[1], closing in_ would never give it the end of
    // input.
    pid_ = spawnProcess({(desktop.binDir() / "grid-host").string()},
                        withEnv(desktop.env(), extraEnv), {{0, in[0]}, {1, out[1]}});
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
}

// Closing in_ is the end of input for the host, which quits on it; stopProcess then reaps it, with
// a signal if it is still running.
GridHost::~GridHost() {
    ::close(in_);
    ::close(out_);
    stopProcess(pid_);
}

void GridHost::send(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("grid-host: cannot send " + line);
}

// One deadline covers the whole line, however many reads it takes. A chunk "shown\nwin" returns
// "shown" and leaves "win" in the buffer.
std::string GridHost::readLine(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            throw std::runtime_error("grid-host did not answer in time");
        char chunk[4096];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0)
            throw std::runtime_error("grid-host ended");
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

void GridHost::show(std::chrono::milliseconds bound) {
    send("show");
    // Lines left over from an earlier command are dropped here.
    while (readLine(bound) != "shown") {
    }
}

void GridHost::refresh(std::chrono::milliseconds bound) {
    send("refresh");
    while (readLine(bound) != "refreshed") {
    }
}

// The bound starts afresh for each line, so a long dump may take longer than `bound` in all.
GridSnapshot GridHost::dump(std::chrono::milliseconds bound) {
    send("dump");
    GridSnapshot snapshot;
    for (std::string line; (line = readLine(bound)) != "end";) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "window") {
            std::uint32_t xid = 0;
            int visible = 0;
            in >> xid >> visible >> snapshot.windowRect.x >> snapshot.windowRect.y >>
                snapshot.windowRect.width >> snapshot.windowRect.height;
            snapshot.window = xid;
            snapshot.visible = visible != 0;
        } else if (kind == "redraws") {
            int building = 0;
            in >> snapshot.redraws >> building;
            snapshot.building = building != 0;
        } else if (kind == "scroll") {
            int dragging = 0;
            in >> snapshot.scrollY >> snapshot.scrollX >> dragging;
            snapshot.dragging = dragging != 0;
        } else if (kind == "cell") {
            GridSnapshot::Cell c;
            int hovering = 0, active = 0;
            in >> c.spaceID >> hovering >> active >> c.rect.x >> c.rect.y >> c.rect.width >>
                c.rect.height;
            c.hovering = hovering != 0;
            c.active = active != 0;
            // The name comes last because it may hold spaces: "cell 3 0 1 10 20 300 200 Space 3"
            // gives Space 3, active, with the name "Space 3".
            std::getline(in >> std::ws, c.name);
            snapshot.cells.push_back(c);
        } else if (kind == "row") {
            GridSnapshot::Row r;
            in >> r.spaceID >> r.windowID >> r.rect.x >> r.rect.y >> r.rect.width >>
                r.rect.height >> r.iconColor;
            std::getline(in >> std::ws, r.name);
            snapshot.rows.push_back(r);
        }
    }
    return snapshot;
}

} // namespace vantorel::test
