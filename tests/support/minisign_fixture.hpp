/*
 * Holds signed data, public keys and two signatures as constants that belong together. The final
 * newline of the data is signed too, and the trusted comment has a signature of its own, so
 * changing either text breaks verification.
 */
#pragma once
#include <string_view>

namespace velquin::test::minisign_fixture {

// Made with the minisign tool: `minisign -G -W`, then `minisign -S [-l] -t "name=main timestamp=1766000000"`
// over kData.
inline constexpr std::string_view kData = "velquin bundle bytes\n";
inline constexpr std::string_view kKey =
    "RWQb9/6j/HbWlElHlJoOTdTpm3wv4Y6znZr/0KOScKr1i1SbZifsZtjK";  // 94D676FCA3FEF71B
inline constexpr std::string_view kOtherKey = "RWQ3i0vykguQ8xfWWsae69eFAcj7G212YC28ng8eXKSqWIs59a9Fkq4V";
inline constexpr std::string_view kSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUQb9/6j/HbWlAdpKGYcAhPifHXJ5RV+7J0tuk8sMnVPG752DwZKcq0WWXIqG2BysJIbF3ubEFZyY5Yf847Ng63dqcmLlud9dAQ=\n"
    "trusted comment: name=main timestamp=1766000000\n"
    "QIcGfl2c8S9aWiVv1ajfryNmbHskHsYxpomJRy18nVTdtNS5NIRC4W2arhcHqGAC5MJ2TbtpsyfTUb11tWqXCg==\n";
// The form made with `-l`, which signs the data itself, whereas `kSignature` covers a hash of it.
// Both carry the same trusted comment.
inline constexpr std::string_view kLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWQb9/6j/HbWlAvG7DWSdB4V+rhkTEAkk2ypxuqwL4ysBRG1p8JsBYQ4jqedvcngFV7a40E+GA77sUVbR1wEuXB5vrUST72z2QU=\n"
    "trusted comment: name=main timestamp=1766000000\n"
    "RQlWvjTb9T6f3nSvmf21vPIWVo/crBrbq75ZnWpI+7/KS8U13Dxi+HbbDPVJhtM1n6lJZNJG2j9Xr9nrds5uAA==\n";

}  // namespace velquin::test::minisign_fixture
