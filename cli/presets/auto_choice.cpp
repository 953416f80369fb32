#include "cli/presets/auto_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "cli/presets/risk_estimate.h"
#include "cli/presets/trial_region.h"

namespace cli {

namespace {

std::vector<const uint8_t*> first_frames(frame_input& reader, int count) {
    std::vector<const uint8_t*> frames;
    for (const std::vector<uint8_t>& f : reader.read_ahead(count)) frames.push_back(f.data());
    return frames;
}

}  // namespace

noise_estimate first_frames_noise(frame_input& reader) {
    return estimate_noise(first_frames(reader, NOISE_ESTIMATE_FRAMES), reader.format());
}

// "Y 4.93 Cb 2.10 Cr 2.05, motion 0.41"
std::string noise_figures(const noise_estimate& e) {
    static constexpr const char* PLANES[] = {"Y", "Cb", "Cr"};
    std::string text;
    char figure[64];
    for (int p = 0; p < e.planes; ++p) {
        std::snprintf(figure, sizeof figure, "%s%s %.2f", p == 0 ? "" : " ", PLANES[p],
                      e.sigma[size_t(p)]);
        text += figure;
    }
    std::snprintf(figure, sizeof figure, ", motion %.2f", e.motion);
    return text + figure;
}

auto_choice choose_automatically(frame_input& reader, const pipeline_settings& run,
                                 const setting& given,
                                 const std::array<bool, nr::TRACK_COUNT>& track_given,
                                 const std::array<bool, nr::CHECK_COUNT>& check_given,
                                 const noise_estimate* noise_before, bool try_motion) {
    const std::vector<const uint8_t*> frames = first_frames(reader, CHOICE_FRAMES);
    noise_estimate e = estimate_noise(frames, reader.format());
    if (noise_before != nullptr)
        for (int p = 0; p < e.planes; ++p)
            e.sigma[size_t(p)] = std::min(e.sigma[size_t(p)], noise_before->sigma[size_t(p)]);
    const std::span<const preset_point> candidates = auto_candidates(e.sigma[0]);
    const trial_region region(frames, reader.format());
    std::optional<risk_trial> trial_frames =
        candidates.size() > 1
            ? std::optional<risk_trial>(std::in_place, region.frames(), region.format())
            : std::nullopt;
    // Each setting's estimated error, tried once (with the run's motion, or
    // as the motion trial below sets it).
    bool motion = run.motion;
    std::map<std::pair<setting, bool>, double> estimated;
    auto estimate = [&](const setting& s) {
        auto [known, fresh] = estimated.emplace(std::pair(s, motion), 0.0);
        if (fresh) {
            pipeline_settings trial = run;
            trial.schedule = nullptr;  // the frames held are a clip with one setting
            trial.filter = nr::derive_settings(s.first, s.second);
            trial.motion = motion;
            known->second = trial_frames->estimated_risk(trial, e.sigma[0]);
        }
        return known->second;
    };
    setting chosen = given;
    double least = 0;
    std::string risks;
    for (const preset_point& p : candidates) {
        const setting tried = under_given(given, track_given, check_given, p.track, p.check);
        double risk = 0;
        if (trial_frames) {
            risk = estimate(tried);
            char figure[32];
            std::snprintf(figure, sizeof figure, "%s%.2f", risks.empty() ? "" : " ", risk);
            risks += figure;
        }
        if (&p == &candidates.front() || risk < least) {
            chosen = tried;
            least = risk;
        }
    }
    // Then steps from the best to the settings beside it while one of them
    // lowers the estimate: the rows hold a setting for each kind of footage
    // the benchmark's clips show, and footage of another kind is usually a
    // few steps from one of them.
    // (An estimate may fall below zero on nearly clean footage.)
    const auto lowers = [](double risk, double from) {
        return risk < from - AUTO_STEP_GAIN * std::abs(from);
    };
    int steps = 0;
    const auto step_on = [&] {
        setting at = chosen;
        for (int round = 0; round < AUTO_STEP_ROUNDS; ++round) {
            setting best = at;
            double best_risk = least;
            for (const setting& next : steps_from(at, track_given, check_given)) {
                const double risk = estimate(next);
                if (risk < best_risk) {
                    best = next;
                    best_risk = risk;
                }
            }
            if (!lowers(best_risk, least)) break;
            at = best;
            least = best_risk;
            ++steps;
        }
        chosen = at;
    };
    if (trial_frames) {
        step_on();
        char figure[64];
        std::snprintf(figure, sizeof figure, ", then %d step%s to %.2f", steps,
                      steps == 1 ? "" : "s", least);
        risks = "; estimated squared error of the candidates " + risks + figure;
    }
    // Then the neighbours moved onto the frame, tried on the best setting
    // alone: the motion search costs several times the average, so it is
    // tried only where the frames move, and the candidates are not tried
    // again with it. The steps from there find what suits the moved
    // neighbours (more of the threshold in time, as on a camera on a stand).
    if (trial_frames && try_motion && !run.motion && e.motion > AUTO_MOTION_FLOOR) {
        motion = true;
        const double risk = estimate(chosen);
        char figure[64];
        std::snprintf(figure, sizeof figure, "; with --motion %.2f", risk);
        std::string motion_said = figure;
        if (lowers(risk, least)) {
            least = risk;
            steps = 0;
            step_on();
            std::snprintf(figure, sizeof figure, ", then %d step%s to %.2f", steps,
                          steps == 1 ? "" : "s", least);
            motion_said += figure;
        } else {
            motion = false;
        }
        risks += motion_said;
    }
    char frames_read[48];
    std::snprintf(frames_read, sizeof frames_read, " (8-bit codes, %d frames)", e.frames);
    return {chosen, motion, e, noise_figures(e) + frames_read + risks};
}

}  // namespace cli
