/*
 * Finds a built tool by walking up from the test executable's folder, and runs it as a child
 * process through posix_spawn. The child's standard input comes from /dev/null, and its standard
 * output and error go to two temporary files, which are read back and deleted once it exits. The
 * child gets the parent's environment, but with XDG_CONFIG_HOME pointed into the working
 * directory. Lines of standard error that begin with JUCE's version banner are dropped before the
 * run is returned.
 */
#include "ToolProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace kestrune::test
{
juce::File findBuiltTool(const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    // Stops at the filesystem root, where a folder is its own parent. The nearest folder with a
    // "tools" child holding the name wins, so a closer build shadows one further up.
    for (; folder.getParentDirectory() != folder; folder = folder.getParentDirectory())
    {
        const auto candidate = folder.getChildFile("tools").getChildFile(name);
        if (candidate.existsAsFile())
            return candidate;
    }
    return {};
}

juce::StringArray ToolRun::errorLines() const
{
    juce::StringArray lines;
    lines.addLines(err);
    lines.removeEmptyStrings();
    return lines;
}

ToolRun runTool(const juce::File& program, const juce::StringArray& arguments, const juce::File& workingDirectory,
                const std::function<void(pid_t)>& whileRunning)
{
    const auto capture = juce::File::createTempFile("tool-out");
    const auto captureErr = juce::File::createTempFile("tool-err");

    // argv[0] is the full path, and it is also the path posix_spawn runs, so no PATH search takes
    // place.
    std::vector<std::string> words { program.getFullPathName().toStdString() };
    for (const auto& a : arguments)
        words.push_back(a.toStdString());
    // These pointers point into `words`, which must keep its size and stay alive until the spawn
    // has run.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, capture.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, captureErr.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The file actions run in the child before exec, so relative paths among the arguments resolve
    // against workingDirectory.
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.getFullPathName().toRawUTF8());

    std::vector<std::string> variables { "XDG_CONFIG_HOME=" + workingDirectory.getChildFile(".config").getFullPathName().toStdString() };
    // Any inherited XDG_CONFIG_HOME is left out, so only the one set above reaches the child. 16
    // is the length of "XDG_CONFIG_HOME=".
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp(*variable, "XDG_CONFIG_HOME=", 16) != 0)
            variables.emplace_back(*variable);
    std::vector<char*> environment;
    for (auto& v : variables)
        environment.push_back(v.data());
    environment.push_back(nullptr);

    ToolRun run;
    pid_t pid = 0;
    // If the spawn fails, exitCode stays -1 and out and err are read from the still-empty capture
    // files.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data()) == 0)
    {
        if (whileRunning)
            whileRunning(pid);
        int status = 0;
        // Retries only when a signal interrupted the wait.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        // A child killed by a signal reports 128 plus the signal number, the way shells do, so
        // SIGKILL (9) gives 137.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);

    run.out = capture.loadFileAsString();
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines(captureErr.loadFileAsString()))
        if (! line.startsWith("JUCE v"))
            lines.add(line);
    run.err = lines.joinIntoString("\n");
    capture.deleteFile();
    captureErr.deleteFile();
    return run;
}
} // namespace kestrune::test
