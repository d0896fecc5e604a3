#pragma once
#include <string>

#include "core/json.hpp"

namespace velquin {

// One web bundle as the global configuration describes it.
struct SdkEntry {
    std::string id;
    std::string mainFile = "index.html";
    std::string localPath;
    std::string remotePath;
    std::string remoteCdnUrl;

    // The directory name of the unpacked bundle: the last segment of localPath.
    std::string bundleFolder() const;
    // Where the archive is downloaded from (the two parts joined as they are).
    std::string remoteUrl() const { return remoteCdnUrl + remotePath; }

    // Whether an object of the configuration's list can be read as an entry: every field read
    // from it is absent or a text.
    static bool isValidObject(const Json& object);
    // From such an object.
    static SdkEntry fromJson(const Json& object);
    // The stand-in for a development server of the app variant.
    static SdkEntry forDevServer(const std::string& id, const std::string& url);
};

}  // namespace velquin
