// The job thread's downloads: Get (each selected recording in turn) and Get
// Parts (the chosen parts of one), by the network mode of the settings.
#pragma once

#include "desktop/jobs/JobRequest.h"
#include "desktop/net/Download.h"

namespace vexlin::jobs {

class JobWindow;

// What every recording of the job is given, from the job and its settings.
net::DownloadJob DownloadJobFor(const JobRequest& job);

// Get: the job's shows in order, until the abort-all flag is set; the run
// flag is set again after each, so Abort stops only the recording that ran.
void RunGet(const JobRequest& job, JobWindow& window);
// Get Parts: the job's one show with its part list.
void RunGetParts(const JobRequest& job, JobWindow& window);

} // namespace vexlin::jobs
