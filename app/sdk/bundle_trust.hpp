#pragma once
#include <string>
#include <vector>

#include "crypto/minisign.hpp"

namespace velquin {

// What a downloaded bundle archive is checked against before it is unpacked.
struct BundleTrust {
    // false only in a build made with VELQUIN_BUNDLE_SIGNING=OFF: archives are unpacked unchecked.
    bool required = true;
    std::vector<MinisignPublicKey> keys;
    // Keys of the build setting that are not minisign public keys (reported, never used).
    std::vector<std::string> unusable;

    // From VELQUIN_BUNDLE_SIGNING and VELQUIN_BUNDLE_PUBLIC_KEYS.
    static BundleTrust ofThisBuild();
    static BundleTrust unsignedBundles() { return BundleTrust{false, {}, {}}; }
    static BundleTrust ofKeys(const std::vector<std::string>& base64Lines);
};

}  // namespace velquin
