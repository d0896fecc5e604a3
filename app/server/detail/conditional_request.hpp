#pragma once
#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "server/detail/request_reader.hpp"

namespace velquin::detail {

// The validators of a file answer: a strong ETag and the modification time, both taken from the
// stat the file was opened with.
struct Validators {
    std::string etag;  // with its quotes
    std::time_t lastModified = 0;
};

// A strong ETag from what changes with the bytes: inode, size and modification time to the
// nanosecond. The modification time is capped at `now`, so that Last-Modified never lies in the
// future (RFC 9110 §8.8.2.1).
Validators validatorsOf(const struct stat& st, std::time_t now);

// What the request's preconditions make of the answer (RFC 9110 §13.2.2, in its order).
struct ConditionOutcome {
    enum class Kind { proceed, notModified, preconditionFailed };
    Kind kind = Kind::proceed;
    // False when an If-Range does not match: the whole representation goes out with 200, so that
    // a resumed download never splices two versions of a file.
    bool rangeAllowed = true;
};

// `validators` absent: an answer that has none (its bytes do not depend on the file alone), so
// nothing but "*" can match.
ConditionOutcome evaluateConditions(const ServerRequest& request, const Validators* validators);

}  // namespace velquin::detail
