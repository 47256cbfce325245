// The scale runs of the bench: the program and Qt's tool buttons at N = 100 to 10,000.
#pragma once

#include <string>
#include <vector>

struct TQtFormRecipe;

struct TScaleOptions {
    std::vector<int> Sizes{100, 1000, 5000, 10000};
    int Rounds = 5; // the two largest sizes take fewer
    bool Smoke = false;
    // Only the kinds read in turn (--scale-kinds-in-turn[=ROUNDS]); 0 rounds: 9, 5 at N >= 10,000.
    bool KindsInTurnOnly = false;
    int KindsInTurnRounds = 0;
};

// A ratio judged against its target: the median and the middle half over rounds.
struct TScaleTarget {
    std::string What;
    double Median, Low, High, Limit;
    std::string Against;
};

// Prints the scale table and adds its targets; false when a measurement could not check its step.
bool RunScale(const TQtFormRecipe& recipe, const TScaleOptions& options, std::vector<TScaleTarget>& targets);
// A child run of the bench (--scale-resident=KIND,N,SIDE): one side's resident memory per button in
// a fresh process, printed as "resident BYTES"; 0 when measured.
int RunScaleResident(const TQtFormRecipe& recipe, const char* run);
// For profiling the reader (--scale-loads=KIND,N,ROUNDS): only the program's side of one kind,
// loaded and freed ROUNDS times, and its median loading per button printed.
int RunScaleLoads(const TQtFormRecipe& recipe, const char* run);
