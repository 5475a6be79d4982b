#include "support/candidate_writer.h"

#include "platform/platform.h"

namespace {
// Opens first so that the writer can be built on the stream.
bool OpenAndKeepError(ReplacingFile& file, uint32_t& error) {
    const bool opened = file.Open();
    if (!opened) error = platform::LastError();
    return opened;
}
}  // namespace

CandidateOutput::CandidateOutput(const std::filesystem::path& target)
    : file(target), opened(OpenAndKeepError(file, openError)), writer(opened ? file.Stream() : nullptr) {}

bool CandidateOutput::Commit(uint32_t& error) {
    if (!opened) {
        error = openError;
        return false;
    }
    writer.Flush();
    if (!file.Commit()) {
        error = platform::LastError();
        return false;
    }
    return true;
}
