/*
 * Serves fixed bodies over loopback HTTP from a background thread that handles one connection at a
 * time. The constructor opens the listening socket and a pipe before it starts the thread, so
 * url() is usable as soon as the object exists. The thread waits on both descriptors, and a byte
 * in the pipe ends it. The test's thread reads the count through an atomic and the paths under a
 * mutex while the server runs.
 */
#ifndef XMLNODES_TESTS_TESTHTTPSERVER_H
#define XMLNODES_TESTS_TESTHTTPSERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// An HTTP server on 127.0.0.1 for one test, on a port of its own, in a thread
// of its own. It answers each request with the body of its path (404 for
// others), or, made silent, accepts every connection and never answers. It
// counts the connections and keeps the paths asked for.
class TestHttpServer
{
public:
    using Bodies = std::map<std::string, std::string>; // path -> body

    explicit TestHttpServer(Bodies i_Bodies, bool i_Silent = false)
        : m_Bodies(std::move(i_Bodies)), m_Silent(i_Silent)
    {
        m_Listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so bind picks a free one, and getsockname writes the chosen
        // port back into address.
        socklen_t length = sizeof address;
        if (m_Listen < 0 || ::bind(m_Listen, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_Listen, 16) != 0 ||
            ::getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::pipe(m_Wake) != 0)
        {
            // The destructor does not run for an object never made.
            closeAll();
            throw std::runtime_error("the test server cannot listen");
        }
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] { serve(); });
    }

    // The byte wakes the poll in serve(). The join must come before closeAll, as the thread uses
    // these descriptors until it returns. An answer in progress is finished first.
    ~TestHttpServer()
    {
        (void)!::write(m_Wake[1], "x", 1);
        m_Thread.join();
        closeAll();
    }
    TestHttpServer(TestHttpServer const&) = delete;
    TestHttpServer& operator=(TestHttpServer const&) = delete;

    std::string url(std::string const& i_Path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_Port) + i_Path;
    }
    int connections() const { return m_Connections.load(); }
    std::vector<std::string> paths() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Paths;
    }

private:
    void closeAll()
    {
        // -1 marks a descriptor that was never opened, as after a constructor that failed halfway.
        for (int descriptor : {m_Listen, m_Wake[0], m_Wake[1]})
            if (descriptor >= 0)
                ::close(descriptor);
    }

    void serve()
    {
        // Silent connections stay open until the server stops; closing them earlier would show the
        // client an end of file instead of a wait.
        std::vector<int> held;
        for (;;)
        {
            pollfd waits[2] = {{m_Listen, POLLIN, 0}, {m_Wake[0], POLLIN, 0}};
            // The pipe is checked before accept, so a stop wins over a connection that is waiting
            // too.
            if (::poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN) != 0)
                break;
            int const connection = ::accept(m_Listen, nullptr, nullptr);
            if (connection < 0)
                continue;
            ++m_Connections;
            if (m_Silent)
            {
                held.push_back(connection);
                continue;
            }
            answer(connection);
            ::close(connection);
        }
        for (int connection : held)
            ::close(connection);
    }

    void answer(int i_Connection)
    {
        std::string request;
        char buffer[4096];
        // The header may arrive in several reads, so they are gathered until the blank line that
        // ends it.
        while (request.find("\r\n\r\n") == std::string::npos)
        {
            pollfd wait = {i_Connection, POLLIN, 0};
            // The 5000 ms apply to each wait, not to the whole request. On a timeout serve()
            // closes the connection without an answer.
            if (::poll(&wait, 1, 5000) <= 0)
                return;
            ssize_t const got = ::read(i_Connection, buffer, sizeof buffer);
            if (got <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        // For "GET /a.xml HTTP/1.0" start is 4 and the next blank is at 10, which gives the 6
        // characters "/a.xml".
        std::size_t const start = request.find(' ') + 1;
        std::string const path = request.substr(start, request.find(' ', start) - start);
        {
            // Recorded before the response is written, so a client that has its answer finds its
            // path in paths().
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Paths.push_back(path);
        }
        auto const found = m_Bodies.find(path);
        std::string const body = found != m_Bodies.end() ? found->second : "not here";
        std::string const response =
            std::string(found != m_Bodies.end() ? "HTTP/1.0 200 OK" : "HTTP/1.0 404 Not Found") +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
            body;
        (void)!::write(i_Connection, response.data(), response.size());
    }

    Bodies const m_Bodies;
    bool const m_Silent;
    int m_Listen = -1;
    int m_Wake[2] = {-1, -1};
    int m_Port = 0;
    std::atomic<int> m_Connections{0};
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Paths;
    std::thread m_Thread;
};

#endif
