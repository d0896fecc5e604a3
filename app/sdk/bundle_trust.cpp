/*
 * Turns the build's signing switch and key lines into the key set that archives are checked
 * against, keeping unreadable lines apart.
 */
#include "sdk/bundle_trust.hpp"

#include "velquin/bundle_keys.hpp"

namespace velquin {

BundleTrust BundleTrust::ofKeys(const std::vector<std::string>& base64Lines) {
    BundleTrust trust;
    for (const auto& line : base64Lines) {
        if (auto key = MinisignPublicKey::fromBase64(line))
            trust.keys.push_back(*key);
        else
            trust.unusable.push_back(line);
    }
    // With no readable line, `keys` is empty but `required` stays true.
    return trust;
}

BundleTrust BundleTrust::ofThisBuild() {
    if (!build::bundleSigning) return unsignedBundles();
    return ofKeys(std::vector<std::string>(build::bundlePublicKeys.begin(), build::bundlePublicKeys.end()));
}

}  // namespace velquin
