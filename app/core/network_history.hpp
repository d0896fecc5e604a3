#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>

namespace velquin {

// What the last starts saw of the network, so that a start with a copy on disk waits for it only
// about as long as its answers have lately taken. A network that answers does so in well under a
// second, and a silent one would otherwise cost the whole default wait at every start. Kept in one
// small file; a missing or damaged file only means the default wait again. Logic thread only.
class NetworkHistory {
  public:
    struct Limits {
        std::chrono::milliseconds longest{3000};  // with nothing learnt yet, and the most ever waited
        std::chrono::milliseconds shortest{500};  // the least, however fast the answers came
        int factor = 3;                           // how much slower than the slowest recent answer
        std::size_t kept = 8;                     // the answers remembered
    };

    explicit NetworkHistory(std::filesystem::path file) : NetworkHistory(std::move(file), Limits{}) {}
    NetworkHistory(std::filesystem::path file, Limits limits);

    // The wait this start gives the network: the longest while nothing is known; the shortest
    // while the network's last word was silence (until it answers again); else `factor` times the
    // slowest recent answer, within the two.
    std::chrono::milliseconds budget() const;

    // An answer came `after` the request's wait began (in time or later, in the background); one
    // later than the longest wait counts as silence.
    void answered(std::chrono::milliseconds after);
    // A wait ran out without an answer.
    void silent();

  private:
    void save() const;

    std::filesystem::path file_;
    Limits limits_;
    std::deque<std::chrono::milliseconds> answers_;
    bool silent_ = false;
};

}  // namespace velquin
