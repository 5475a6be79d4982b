#include "support/chain_feed.h"

#include <string>

#include "platform/platform.h"
#include "support/console.h"
#include "support/exe_paths.h"

ChainFeed::ChainFeed() : merge(ExeFilePath(kChainFileName)) {}

void ChainFeed::Finish() {
    uint32_t error = 0;
    if (merge.Commit(error) || !platform::StandardErrorIsTerminal()) return;
    PrintErrorLine("[WARN] Khong ghi duoc " + ExeFilePathUtf8(kChainFileName) + " (loi " + std::to_string(error) + ")");
}

void FeedChain(const ModuleChain& chain) {
    ChainFeed feed;
    feed.Add(chain);
    feed.Finish();
}
