// The batch: output names planned in the input order (so that any number of workers writes the
// same files), one worker process per job at a time, fed by the parent through a pipe each way,
// and a worker that dies on a file costs that file only.
#include "cli/batch.h"

#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <set>
#include <utility>

#include "cli/image_writer.h"
#include "cli/run_cleanup.h"
#include "cli/tool.h"

namespace {

// Plans an output name for each input, then has forked workers convert the files while the parent
// polls their pipes. A job travels as its index in the plan, which a worker already holds in its
// copy of the parent's memory; back come a fixed head and the lines the conversion reported. The
// parent keeps those lines by job and prints them after the last answer, so their order does not
// depend on which worker was faster. Planning has to come before the fork, and SIGPIPE must be
// ignored while the batch runs.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name without its last extension; a name that only starts with a dot keeps it.
std::string stemOf(const std::string& name) {
    // The last dot counts: "a.b.eps" gives "a.b", while ".eps" has its dot at 0 and stays whole.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// An inode number is unique only within its device, so the pair is compared. The ordering is there
// for std::set.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator<(const FileIdentity& other) const {
        return std::pair(device, inode) < std::pair(other.device, other.inode);
    }
};

// stat follows symbolic links, so a link and its target, or "a.eps" and "./a.eps", count as the
// same file. False when the path cannot be examined, as for an output that does not exist yet.
bool identityOf(const std::string& path, FileIdentity* identity) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return false;
    *identity = FileIdentity{status.st_dev, status.st_ino};
    return true;
}

// The CPUs this process may run on.
int coreCount() {
    // The affinity mask comes first because it respects limits such as taskset. The call fails
    // where the machine has more CPUs than cpu_set_t can hold; the online count serves then, and 1
    // if that is unknown too.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

// write may take part of the data or be interrupted by a signal, so it repeats until all is gone.
// With size 0 it succeeds without writing, which is the case of a job that reported nothing.
bool writeAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t wrote = write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

// False at the end of the pipe (or an error) before size bytes.
bool readAll(int fd, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// A worker's answer for one job, followed by that many bytes of reported lines.
struct ResultHead {
    // Both ends are the same program after a fork, so the struct crosses the pipe as raw bytes
    // with no conversion of layout or byte order.
    uint32_t job;
    uint32_t converted;
    uint32_t textBytes;
};

// The life of a worker: read an index, convert, answer, until the parent closes the job pipe. It
// answers a job before reading the next, so the parent knows which job is lost if the worker dies.
[[noreturn]] void workerMain(int jobs, int results, const BatchPlan& plan,
                             const std::function<bool(const BatchJob&)>& convert,
                             const std::function<void()>& workerEnd) {
    std::string reported;
    captureReports(&reported);
    uint32_t job = 0;
    while (readAll(jobs, &job, sizeof job) && job < plan.jobs.size()) {
        // The buffer is reused, so the last job's lines must go before the next conversion or they
        // would be sent again under the wrong file.
        reported.clear();
        bool converted = false;
        try {
            converted = convert(plan.jobs[job]);
        } catch (const std::bad_alloc&) {
            // Running out of memory fails this job alone; the line is captured like the others and
            // the worker goes on to its next job.
            reportError(plan.jobs[job].input, "out of memory");
        }
        const ResultHead head{job, converted ? 1u : 0u, static_cast<uint32_t>(reported.size())};
        if (!writeAll(results, &head, sizeof head) ||
            !writeAll(results, reported.data(), reported.size()))
            break;
    }
    captureReports(nullptr);
    workerEnd();
    // _exit skips the atexit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be written a second time. What a worker has to release therefore belongs in
    // workerEnd.
    _exit(0);
}

// The parent's view of one child. A pid of -1 marks an entry already retired, which waitForAnswers
// removes.
struct Worker {
    pid_t pid = -1;
    int jobs = -1;    // the parent writes job numbers here
    int results = -1; // and reads the answers here
    long job = -1;    // the job it is converting, -1 when idle
};

struct JobResult {
    bool done = false;
    bool converted = false;
    std::string reported;
};

// Holds references to the plan and both callbacks, so these must outlive it. run() comes first;
// the reports, the failure count and the time are meaningful after it.
class Batch {
  public:
    Batch(const BatchPlan& plan, const BatchOptions& options,
          const std::function<bool(const BatchJob&)>& convert,
          const std::function<void()>& workerEnd)
        : plan_(plan), convert_(convert), workerEnd_(workerEnd), results_(plan.jobs.size()),
          progress_(!options.quiet && isatty(STDERR_FILENO) == 1) {
        const int wanted = options.jobs > 0 ? options.jobs : coreCount();
        // No more workers than jobs: 8 cores and 3 files give 3. An empty plan still gives 1,
        // whose worker receives no job and ends.
        workerCount_ = std::max<size_t>(1, std::min<size_t>(wanted, plan.jobs.size()));
    }

    // Every job converted, or failed; then the reported lines in the jobs' order.
    void run() {
        start_ = std::chrono::steady_clock::now();
        for (size_t i = 0; i < workerCount_; ++i)
            spawn();
        while (finished_ < results_.size()) {
            waitForAnswers();
            showProgress();
        }
        // All jobs are settled by now, so the text saying how a worker ended is dropped.
        for (Worker& worker : workers_)
            retire(worker);
        if (progress_)
            std::fputs("\r\033[K", stderr);
    }

    void printReports() const {
        for (const JobResult& result : results_)
            std::fputs(result.reported.c_str(), stderr);
    }

    size_t failed() const {
        // Counts jobs not yet done as failed too, so it is right only after run(); failedSoFar
        // serves during it.
        return static_cast<size_t>(std::count_if(results_.begin(), results_.end(),
                                                 [](const JobResult& r) { return !r.converted; }));
    }

    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    // Failure is silent: no entry is added to workers_, and the batch goes on with the workers it
    // has.
    void spawn() {
        int jobs[2];
        int results[2];
        if (pipe(jobs) != 0)
            return;
        if (pipe(results) != 0) {
            close(jobs[0]);
            close(jobs[1]);
            return;
        }
        // Text still buffered here would be copied into the child and could be written twice.
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            // The other workers' pipes stay theirs: a worker holding a copy would keep a pipe
            // open after its worker ended.
            for (const Worker& other : workers_) {
                close(other.jobs);
                close(other.results);
            }
            // Were the child to keep the write end of its own job pipe, its read would never see
            // the end when the parent closes the pipe.
            close(jobs[1]);
            close(results[0]);
            // A writer thread beside each worker pays only where cores are left over for them.
            allowWriteBehind(2 * workerCount_ <= static_cast<size_t>(coreCount()));
            workerMain(jobs[0], results[1], plan_, convert_, workerEnd_);
        }
        // The parent must drop the child's ends: with a copy of the results write end still open
        // here, a dead worker would never show as end of pipe.
        close(jobs[0]);
        close(results[1]);
        if (pid < 0) {
            close(jobs[1]);
            close(results[0]);
            return;
        }
        rememberChild(pid); // ended with the tool by a signal
        workers_.push_back(Worker{pid, jobs[1], results[0], -1});
        giveWork(workers_.back());
    }

    // The next job for an idle worker; with none left its job pipe is closed and it ends.
    void giveWork(Worker& worker) {
        worker.job = -1;
        if (next_ >= plan_.jobs.size()) {
            if (worker.jobs >= 0)
                close(worker.jobs);
            worker.jobs = -1;
            return;
        }
        const auto job = static_cast<uint32_t>(next_);
        // Cannot block for long, as an idle worker's job pipe is empty. next_ moves on only after
        // a successful write, so a job refused by a worker that has just ended goes to another
        // one.
        if (writeAll(worker.jobs, &job, sizeof job)) {
            worker.job = static_cast<long>(next_++);
            return;
        }
        // The entry stays in workers_ with its results pipe open; the end of that pipe then leads
        // answer() to retire it.
        close(worker.jobs);
        worker.jobs = -1;
    }

    void waitForAnswers() {
        // fds[i] belongs to workers_[i]. Nothing may add or remove workers until all answers are
        // read; retire() therefore resets an entry in place, and erasing and spawning come after
        // the loop.
        std::vector<pollfd> fds;
        for (const Worker& worker : workers_)
            fds.push_back(pollfd{worker.results, POLLIN, 0});
        // With a progress line poll wakes every 100 ms to redraw it; without one it sleeps until a
        // worker answers or ends.
        const int timeout = progress_ ? static_cast<int>(kProgressInterval.count()) : -1;
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return;
        for (size_t i = 0; i < fds.size(); ++i) {
            // Not just POLLIN: a worker that ended may show only POLLHUP, which poll reports
            // unasked.
            if (fds[i].revents != 0)
                answer(i);
        }
        // Workers that ended are replaced while jobs wait for them.
        const size_t before = workers_.size();
        workers_.erase(std::remove_if(workers_.begin(), workers_.end(),
                                      [](const Worker& w) { return w.pid < 0; }),
                       workers_.end());
        // Counts attempts, not successes: with 4 workers before and 3 left it tries one spawn, and
        // a failed fork is not repeated in this round.
        for (size_t i = workers_.size(); i < before && next_ < plan_.jobs.size(); ++i)
            spawn();
        if (workers_.empty() && finished_ < results_.size())
            failUnassigned("no worker process could be started");
    }

    void answer(size_t index) {
        Worker& worker = workers_[index];
        ResultHead head{};
        std::string text;
        // Once the head has begun to arrive the parent blocks until the answer is whole, which
        // also drains text longer than the pipe can hold.
        bool whole = readAll(worker.results, &head, sizeof head) && head.job < results_.size();
        if (whole) {
            text.resize(head.textBytes);
            whole = readAll(worker.results, text.data(), text.size());
        }
        if (!whole) {
            // Read before retire(), which overwrites the entry. It is -1 for a worker that ended
            // while idle, and then no job has failed.
            const long lost = worker.job;
            const std::string how = retire(worker);
            if (lost >= 0)
                finish(static_cast<size_t>(lost), false,
                       "epsfilter: " + plan_.jobs[static_cast<size_t>(lost)].input +
                           ": the worker process converting it " + how + "\n");
            return;
        }
        finish(head.job, head.converted == 1, std::move(text));
        giveWork(worker);
    }

    void finish(size_t job, bool converted, std::string reported) {
        JobResult& result = results_[job];
        // The first result stands, and finished_ rises once per job, which is what lets run() stop
        // at exactly the number of jobs.
        if (result.done)
            return;
        result = JobResult{true, converted, std::move(reported)};
        ++finished_;
    }

    void failUnassigned(const std::string& why) {
        // Starts at next_ because earlier jobs were handed out and are settled by answer(). Leaves
        // next_ at the end, so nothing is assigned afterwards.
        for (; next_ < plan_.jobs.size(); ++next_)
            finish(next_, false, "epsfilter: " + plan_.jobs[next_].input + ": " + why + "\n");
    }

    // Closes the worker's pipes and waits for it; how it ended, for a job it did not answer.
    std::string retire(Worker& worker) {
        if (worker.pid < 0)
            return "";
        // Closing the job pipe is what makes an idle worker leave its read and exit; waiting for
        // it first would never return.
        if (worker.jobs >= 0)
            close(worker.jobs);
        close(worker.results);
        int status = 0;
        while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Once waited for, the pid may be given to an unrelated process, so it must not stay
        // remembered.
        forgetChild(worker.pid);
        worker = Worker{};
        if (WIFSIGNALED(status))
            return "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                   strsignal(WTERMSIG(status)) + ")";
        return "ended with status " + std::to_string(WEXITSTATUS(status));
    }

    void showProgress() {
        if (!progress_)
            return;
        const auto now = std::chrono::steady_clock::now();
        // Answers can wake the parent far more often than the interval, so redraws are limited
        // here as well.
        if (now - lastShown_ < kProgressInterval)
            return;
        lastShown_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double rate = elapsed > 0 ? static_cast<double>(finished_) / elapsed : 0;
        // The average speed so far is projected: 40 of 100 files in 20 s is 2 files/s, so 60 files
        // leave 30 s, shown as 0:30. Before the first file is finished the rate is 0 and so is the
        // time left.
        const double left = rate > 0 ? static_cast<double>(results_.size() - finished_) / rate : 0;
        std::fprintf(stderr,
                     "\repsfilter: %zu/%zu files, %zu failed, %.0f files/s, %d:%02d left\033[K",
                     finished_, results_.size(), failedSoFar(), rate, static_cast<int>(left) / 60,
                     static_cast<int>(left) % 60);
        std::fflush(stderr);
    }

    size_t failedSoFar() const {
        return static_cast<size_t>(
            std::count_if(results_.begin(), results_.end(),
                          [](const JobResult& r) { return r.done && !r.converted; }));
    }

    const BatchPlan& plan_;
    const std::function<bool(const BatchJob&)>& convert_;
    const std::function<void()>& workerEnd_;
    std::vector<JobResult> results_;
    std::vector<Worker> workers_;
    // The planned number, which also decides on write-behind in spawn(): on 8 cores 4 workers
    // allow it (8 <= 8), 5 do not (10 > 8).
    size_t workerCount_ = 1;
    size_t next_ = 0;
    size_t finished_ = 0;
    bool progress_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastShown_;
};

} // namespace

// Writes nothing; it settles all names beforehand. For inputs a/pic.eps and b/pic.eps with
// extension png, the outputs are pic.png and pic-2.png, and a third pic gets pic-3.png.
BatchPlan planBatch(const std::vector<std::string>& inputs, const std::string& directory,
                    const std::string& extension) {
    BatchPlan plan;
    plan.directory = directory;
    std::set<FileIdentity> inputFiles;
    // A pass of its own, so that an output cannot take the name of an input that comes later in
    // the list.
    for (const std::string& input : inputs) {
        FileIdentity identity{};
        if (identityOf(input, &identity))
            inputFiles.insert(identity);
    }
    std::set<std::string> taken;
    const std::string prefix =
        directory.empty() || directory.back() == '/' ? directory : directory + "/";
    for (const std::string& input : inputs) {
        const std::string stem = stemOf(fileNameOf(input));
        std::string name = stem + "." + extension;
        std::string why;
        // Tries names until one is neither planned already nor an input file. An existing file
        // that is not an input does not count as a clash. why keeps the first reason, the one that
        // ruled out the plain name.
        for (int number = 2;; ++number) {
            FileIdentity identity{};
            if (taken.count(name) != 0) {
                if (why.empty())
                    why = name + " is the output of an earlier input with the same name";
            } else if (identityOf(prefix + name, &identity) && inputFiles.count(identity) != 0) {
                if (why.empty())
                    why = name + " is one of the inputs";
            } else {
                break;
            }
            name = stem + "-" + std::to_string(number) + "." + extension;
        }
        taken.insert(name);
        plan.jobs.push_back(BatchJob{input, prefix + name});
        if (!why.empty())
            plan.numbered.emplace_back(input, "output named " + prefix + name + " (" + why + ")");
    }
    return plan;
}

int runBatch(const BatchPlan& plan, const BatchOptions& options,
             const std::function<bool(const BatchJob&)>& convert,
             const std::function<void()>& workerEnd) {
    std::error_code failure;
    // A directory that already exists is no error.
    std::filesystem::create_directories(plan.directory, failure);
    if (failure) {
        reportError(plan.directory, "cannot create the output directory: " + failure.message());
        return kExitFailed;
    }
    for (const auto& [input, note] : plan.numbered)
        reportError(input, note);
    // A worker that ends while the parent writes to it must not end the parent too.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Set before the workers are forked, so they inherit it: a write to a pipe whose reader is
    // gone then fails with EPIPE on either side, and writeAll returns false.
    sigaction(SIGPIPE, &ignore, &previous);
    Batch batch(plan, options, convert, workerEnd);
    batch.run();
    // Restored after run() has waited for the workers, when no more pipe writes can follow.
    sigaction(SIGPIPE, &previous, nullptr);
    batch.printReports();
    const size_t failed = batch.failed();
    if (!options.quiet) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f s", batch.seconds());
        std::fprintf(stderr,
                     "epsfilter: %zu %s: %zu written to %s, %zu failed, %zu named "
                     "with a number; %s\n",
                     plan.jobs.size(), plan.jobs.size() == 1 ? "file" : "files",
                     plan.jobs.size() - failed, plan.directory.c_str(), failed,
                     plan.numbered.size(), seconds);
    }
    return failed == 0 ? kExitOk : kExitFailed;
}

// Without an output directory, files must hold the input and the output path, in that order; with
// one, all entries are inputs.
int runConversions(const FilterOptions& filters, const BatchOptions& batch,
                   const std::vector<std::string>& files, const std::string& extension,
                   const Conversion& convert) {
    // Opened once, before any fork, so workers start with a ready copy instead of opening their
    // own. Each worker closes its copy at its end, and the parent closes its own below.
    FilterChain* chain = nullptr;
    if (!openChain(filters, &chain))
        return kExitFailed;
    int status = kExitFailed;
    if (batch.outputDirectory.empty()) {
        status = convert(chain, files[0], files[1]) ? kExitOk : kExitFailed;
    } else {
        status = runBatch(
            planBatch(files, batch.outputDirectory, extension), batch,
            [&](const BatchJob& job) { return convert(chain, job.input, job.output); },
            [&] {
                filterChainClose(chain);
                endRun(); // a worker ends with _exit, past the tool's normal clean-up
            });
    }
    filterChainClose(chain);
    return status;
}
