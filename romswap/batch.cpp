#include "batch.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "batch-list.h"
#include "families.h"
#include "image-file.h"
#include "input.h"
#include "output.h"
#include "program-fail.h"
#include "report.h"
#include "same-file.h"
#include "shown-text.h"

namespace {

using progress_clock = std::chrono::steady_clock;

// The progress line on a terminal: drawn once the run has taken a second,
// redrawn at most ten times a second, and wiped before another line goes to
// that terminal, so that it never stays between the lines.
struct progress {
    bool terminal = isatty(STDERR_FILENO) == 1;
    bool stdout_terminal = isatty(STDOUT_FILENO) == 1;
    progress_clock::time_point start = progress_clock::now();
    progress_clock::time_point drawn{};
    int width = 0;  // of the line shown; 0 when none is
};

void wipe_progress(progress& p) {
    if (p.width <= 0) return;
    std::fprintf(stderr, "\r%*s\r", p.width, "");
    std::fflush(stderr);
    p.width = 0;
}

void show_progress(progress& p, std::size_t done, std::size_t total, std::size_t failed) {
    if (!p.terminal) return;
    const auto now = progress_clock::now();
    if (now - p.start < std::chrono::seconds(1) || now - p.drawn < std::chrono::milliseconds(100)) return;
    std::fflush(stdout);
    wipe_progress(p);
    p.width = std::fprintf(stderr, "romswap: %zu of %zu variants, %zu failed", done, total, failed);
    std::fflush(stderr);
    p.drawn = now;
}

// No line before it names the same output.
constexpr std::size_t first_with_output = SIZE_MAX;

// Why each line's output may not be written, by its place in the list: it is
// an input of the run (TOP, MAP, a FROM, LIST, any line's image) or standard
// output. Taken from the files as they are before anything is written. An
// output named by an earlier line is no clash yet: previous[i] is the
// nearest such line, and whether that one writes it decides.
std::vector<std::string> output_clashes(const romswap_arguments& args,
                                        const std::vector<batch_variant>& variants,
                                        std::vector<std::size_t>& previous) {
    std::vector<std::string> inputs = run_inputs(args);
    std::vector<uint32_t> input_lines(inputs.size(), 0);  // 0 for the command line's
    for (const batch_variant& v : variants) {
        inputs.insert(inputs.end(), v.images.begin(), v.images.end());
        input_lines.resize(inputs.size(), v.line);
    }
    std::vector<std::string> outputs(variants.size());  // empty for a line not written
    std::vector<std::string> clashes(variants.size());
    previous.assign(variants.size(), first_with_output);
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const batch_variant& v = variants[i];
        if (!v.error.empty()) continue;
        if (output_descriptor(v.output) == STDOUT_FILENO)
            clashes[i] = shown_name(v.output) +
                         " is standard output, which cannot hold several variants: give each line a file of its own";
        else
            outputs[i] = v.output;
    }
    const std::vector<file_clash> found = file_clashes(outputs, inputs);
    std::map<std::size_t, std::size_t> last_naming;  // by the first line naming a file, the last so far
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const batch_variant& v = variants[i];
        if (found[i].input != no_clash) {
            const uint32_t line = input_lines[found[i].input];
            const std::string image_of =
                line != 0 && line != v.line ? ", an image of line " + std::to_string(line) : std::string();
            clashes[i] = shown_name(v.output) + " is the same file as " +
                         shown_name(inputs[found[i].input]) + image_of;
        } else if (found[i].output != no_clash) {
            // The lines naming one file, in order, each after the one before.
            std::size_t first = found[i].output;
            while (found[first].output != no_clash) first = found[first].output;
            std::size_t& last = last_naming.try_emplace(first, first).first->second;
            previous[i] = std::exchange(last, i);
        }
    }
    return clashes;
}

// "words changed: 812 of 4096, 1024 of 1024": each ROM's count in the first
// image holding it (a warm boot file's images all hold the same ROM words).
std::string words_text(const run_plan& plan, const std::vector<run_rom>& roms, const patched_output& done) {
    std::string text = "words changed:";
    for (std::size_t r = 0; r < roms.size(); ++r) {
        std::size_t k = 0;
        while (k + 1 < plan.images.size() && !plan.images[k].roms[r].found) ++k;
        text += (r == 0 ? " " : ", ") + std::to_string(done.counts[k][r].words_changed) + " of " +
                std::to_string(roms[r].geometry.depth);
    }
    return text;
}

}  // namespace

new_images read_new_images(const std::vector<std::string>& files, const std::vector<run_rom>& roms,
                           const std::vector<image_settings>& settings) {
    new_images read;
    for (std::size_t r = 0; r < roms.size(); ++r) {
        image_result image = read_image(files[r], roms[r].geometry, settings[r]);
        if (image.error.empty()) image.error = changes_constant_bit(roms[r], image.image);
        if (!image.error.empty()) {
            read.file = files[r];
            read.error = image.error;
            return read;
        }
        if (!image.note.empty()) read.short_lines.push_back(shown_name(files[r]) + ": " + image.note);
        const std::string constant = constant_bits_note(image.image, roms[r]);
        if (!constant.empty()) read.short_lines.push_back(shown_name(files[r]) + ": " + constant);
        if (image.words_given < roms[r].geometry.depth)
            read.short_lines.push_back(shown_name(files[r]) + ": " + std::to_string(image.words_given) +
                                       " of " + std::to_string(roms[r].geometry.depth) +
                                       " words, the rest zero");
        read.images.push_back(std::move(image.image));
    }
    return read;
}

patched_output write_patched(const run_plan& plan, const std::vector<run_rom>& roms,
                             const std::vector<std::vector<uint8_t>>& images, std::vector<uint8_t>& stream,
                             const std::string& out) {
    patched_output done;
    done.counts = apply_plan(plan, roms, images, stream);
    done.error = write_output(out, [&](output_stream& file) {
        done.crcs = write_patched_file(plan, done.counts, stream, [&file](std::span<const uint8_t> bytes) {
            (void)output_write(file, bytes.data(), bytes.size());
        });
    });
    return done;
}

std::vector<std::string> run_inputs(const romswap_arguments& args) {
    std::vector<std::string> inputs{args.top};
    if (!args.map.empty()) inputs.push_back(args.map);
    if (!args.extract && !args.check && args.batch.empty())
        for (const rom_request& rom : args.roms) inputs.push_back(rom.file);
    for (const rom_request& rom : args.roms)
        if (!rom.from.empty()) inputs.push_back(rom.from);
    if (!args.batch.empty()) inputs.push_back(args.batch);
    return inputs;
}

std::string output_clash(const romswap_arguments& args, const std::vector<std::string>& outputs) {
    const std::vector<std::string> inputs = run_inputs(args);
    const std::vector<file_clash> found = file_clashes(outputs, inputs);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (found[i].input != no_clash)
            return shown_name(outputs[i]) + " is the same file as " + shown_name(inputs[found[i].input]);
        if (found[i].output != no_clash) return shown_name(outputs[found[i].output]) + " is written twice";
    }
    return {};
}

namespace {

// What one line of the list came to, for the main thread to report in line
// order: the problem (the text after "LIST:LINE: "), or the words changed
// and the short images' lines of its output.
struct line_outcome {
    std::string problem;
    std::string words;
    std::vector<std::string> short_lines;
};

// Reads line v's images and writes its output from a copy of stream made in
// patched (a worker's own, kept from line to line). clash: why the output
// may not be written, or empty.
line_outcome write_variant(const batch_variant& v, const std::string& clash, const std::vector<uint8_t>& stream,
                           const run_plan& plan, const std::vector<run_rom>& roms,
                           const std::vector<image_settings>& settings, std::vector<uint8_t>& patched) {
    line_outcome outcome;
    outcome.problem = v.error.empty() ? clash : v.error;
    if (!outcome.problem.empty()) return outcome;
    new_images read = read_new_images(v.images, roms, settings);
    if (!read.error.empty()) {
        outcome.problem = shown_name(read.file) + ": " + read.error;
        return outcome;
    }
    patched.assign(stream.begin(), stream.end());
    const patched_output done = write_patched(plan, roms, read.images, patched, v.output);
    if (!done.error.empty()) {
        outcome.problem = shown_name(v.output) + ": " + done.error;
        return outcome;
    }
    outcome.words = words_text(plan, roms, done);
    outcome.short_lines = std::move(read.short_lines);
    return outcome;
}

// As many workers as the cores this process may run on, at most 8, and no
// more than there are lines.
std::size_t worker_count(std::size_t lines) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::min<std::size_t>({static_cast<std::size_t>(std::max(cores, 1)), 8, lines});
}

// Each line's outcome by its place in the list, from a pool of workers that
// take the lines in order, one at a time; report(i) is called for every line
// in order, on this thread, as soon as line i and every line before it are
// done. With one worker, this thread is it. A line naming the output of an
// earlier one (previous, as output_clashes gives it) waits for that one, and
// write(i, patched, holder) is told which line holds the output by then: the
// last before it that wrote it, or first_with_output. A worker waits only
// for lines taken before its own, so every wait ends.
void write_variants(std::size_t lines, const std::vector<std::size_t>& previous,
                    const std::function<line_outcome(std::size_t, std::vector<uint8_t>&, std::size_t)>& write,
                    const std::function<void(std::size_t, const line_outcome&)>& report) {
    // The line whose output stands once line i is done.
    std::vector<std::size_t> holder(lines, first_with_output);
    auto hold_after = [&](std::size_t i, const line_outcome& outcome, std::size_t before) {
        holder[i] = outcome.problem.empty() ? i : before;
    };
    const std::size_t workers = worker_count(lines);
    if (workers <= 1) {
        std::vector<uint8_t> patched;
        for (std::size_t i = 0; i < lines; ++i) {
            const std::size_t before =
                previous[i] == first_with_output ? first_with_output : holder[previous[i]];
            const line_outcome outcome = write(i, patched, before);
            hold_after(i, outcome, before);
            report(i, outcome);
        }
        return;
    }
    std::vector<line_outcome> outcomes(lines);
    std::vector<char> finished(lines, 0);
    std::mutex lock;
    std::condition_variable line_finished;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        std::vector<uint8_t> patched;
        for (std::size_t i = next++; i < lines; i = next++) {
            std::size_t before = first_with_output;
            if (previous[i] != first_with_output) {
                std::unique_lock<std::mutex> hold(lock);
                line_finished.wait(hold, [&] { return finished[previous[i]] != 0; });
                before = holder[previous[i]];
            }
            line_outcome outcome = write(i, patched, before);
            {
                const std::lock_guard<std::mutex> hold(lock);
                hold_after(i, outcome, before);
                outcomes[i] = std::move(outcome);
                finished[i] = 1;
            }
            // The main thread and any worker waiting for this line.
            line_finished.notify_all();
        }
    };
    // A signal another worker takes must still find every temporary name.
    guard_outputs_of_threads();
    std::vector<std::thread> pool;
    for (std::size_t w = 0; w < workers; ++w) pool.emplace_back(work);
    for (std::size_t i = 0; i < lines; ++i) {
        line_outcome outcome;
        {
            std::unique_lock<std::mutex> hold(lock);
            line_finished.wait(hold, [&] { return finished[i] != 0; });
            outcome = std::move(outcomes[i]);
        }
        report(i, outcome);
    }
    for (std::thread& worker : pool) worker.join();
}

}  // namespace

int run_batch(const romswap_arguments& args, const std::vector<uint8_t>& stream, const run_plan& plan,
              const std::vector<run_rom>& roms, const std::vector<image_settings>& settings) {
    const bool from_stdin = args.batch == "-";
    const std::string list = from_stdin ? "standard input" : shown_name(args.batch);
    std::vector<uint8_t> text;
    const std::string unread = read_input(from_stdin ? "/dev/stdin" : args.batch, "a list of variants",
                                          max_configuration_bytes(), text);
    if (!unread.empty()) {
        print_failure(list, unread);
        return 1;
    }
    const std::vector<batch_variant> variants =
        parse_batch_list(std::string(text.begin(), text.end()), roms.size());
    std::vector<std::size_t> previous;
    const std::vector<std::string> clashes = output_clashes(args, variants, previous);

    progress shown;
    if (!args.quiet) print_plan(plan, roms, nullptr);
    std::size_t written = 0;
    std::size_t failed = 0;
    write_variants(
        variants.size(), previous,
        [&](std::size_t i, std::vector<uint8_t>& patched, std::size_t holder) {
            const std::string clash =
                !clashes[i].empty() || holder == first_with_output
                    ? clashes[i]
                    : shown_name(variants[i].output) + " is also the output of line " +
                          std::to_string(variants[holder].line);
            return write_variant(variants[i], clash, stream, plan, roms, settings, patched);
        },
        [&](std::size_t i, const line_outcome& outcome) {
            const batch_variant& v = variants[i];
            if (outcome.problem.empty()) {
                ++written;
                if (!args.quiet) {
                    if (shown.stdout_terminal) wipe_progress(shown);
                    print_variant_written(shown_name(v.output), outcome.words, outcome.short_lines);
                }
            } else {
                ++failed;
                wipe_progress(shown);
                print_failure(list + ":" + std::to_string(v.line), outcome.problem);
            }
            show_progress(shown, i + 1, variants.size(), failed);
        });
    wipe_progress(shown);
    if (!args.quiet) print_variants_written(written, variants.size(), list);
    return failed == 0 ? 0 : 1;
}
