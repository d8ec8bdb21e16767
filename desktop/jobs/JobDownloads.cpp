// Downloads on the job thread: raw into a .ty file (TyStream mode), or live
// through the demultiplexer (Kelpo and Multiplex modes), then the key file
// of a raw download when Auto Make KeyFile(s) is on.
#include "desktop/jobs/JobDownloads.h"

#include "desktop/jobs/FilePump.h"
#include "desktop/jobs/JobWindow.h"
#include "desktop/net/ShowList.h"
#include "engine/core/Engine.h"
#include "engine/ps/PackLayer.h"

namespace vexlin::jobs {

namespace {

// One recording by the network mode. The key file of a raw download goes
// through the file pump, as the Make Key File(s) command makes it.
void Download(const net::ShowEntry& show, const net::DownloadJob& download, const JobRequest& job, JobWindow& window)
{
    const auto mode = net::NetworkMode(job.settings.networkMode);
    if (mode == net::NetworkMode::kKelpo || mode == net::NetworkMode::kMultiplex) {
        net::download_live(show, download, mode, window);
        return;
    }
    const net::DownloadOutcome outcome = net::download_raw(show, download, window);
    // An aborted recording ends here: its key file would stop at once too.
    if (!job.settings.autoKeys || outcome.stopped || outcome.chunksWritten == 0 || outcome.files.empty())
        return;
    const std::string& recording = outcome.files.front();
    window.log(net::Format("Generating KeyFrame File: %s\r\n", recording.c_str()));
    RunKeyFilePump(recording, job, window);
}

} // namespace

net::DownloadJob DownloadJobFor(const JobRequest& job)
{
    net::DownloadJob download;
    download.address = job.address;
    if (job.serverPort != 0)
        download.port = job.serverPort;
    download.directory = job.downloadDirectory;
    download.doubleSocket = job.settings.networkTransfer == 1;
    download.localAddress = job.settings.localAddress;
    download.naming = {job.settings.useDay, job.settings.useDate, job.settings.useStation, job.settings.useSpaces};
    download.packSize = job.settings.muxPackSize == 1 ? kSvcdPackSize : kPackSize;
    download.autoKeyFiles = false; // made here, through the file pump
    download.makeTextFiles = job.settings.makeTxt;
    download.limitChunks = job.lengthChunks > 0 ? uint64_t(job.lengthChunks) : 0;
    return download;
}

void RunGet(const JobRequest& job, JobWindow& window)
{
    const net::DownloadJob download = DownloadJobFor(job);
    const size_t count = std::min(job.shows.size(), kGetSelectionLimit);
    for (size_t i = 0; i < count && !engine().abortAll; ++i) {
        Download(job.shows[i], download, job, window);
        engine().runFlag = 1;
    }
}

void RunGetParts(const JobRequest& job, JobWindow& window)
{
    if (job.shows.empty())
        return;
    net::DownloadJob download = DownloadJobFor(job);
    download.partsDownload = true;
    download.partList = job.partList;
    Download(job.shows.front(), download, job, window);
}

} // namespace vexlin::jobs
