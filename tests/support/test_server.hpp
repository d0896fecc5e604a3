/*
 * Starts the Python test server as a child process and learns its port from the first line the
 * child prints into a pipe. The constructor blocks until that line arrives, so port() and url()
 * have a real port once construction succeeds. The destructor ends the child.
 */
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquin::test {

// tests/support/http_test_server.py in a child process, for as long as this object lives.
class TestServer {
  public:
    explicit TestServer(std::vector<std::string> options = {}) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<std::string> words = {"python3", VELQUIN_TEST_SERVER};
            words.insert(words.end(), options.begin(), options.end());
            std::vector<char*> argv;
            // argv borrows the strings' own buffers, so words must be complete before this loop
            // and must outlive the exec call.
            for (auto& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            ::execvp("python3", argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* stream = ::fdopen(out[0], "r");
        char line[64] = {};
        if (std::fgets(line, sizeof line, stream) == nullptr || std::sscanf(line, "PORT %d", &port_) != 1)
            throw std::runtime_error("test server did not start");
        std::fclose(stream);
    }
    // Waiting after the kill reaps the child, so no zombie stays behind in the test process.
    ~TestServer() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // A copy would kill and reap the same child a second time.
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace velquin::test
