# The fuzz targets, for run.sh and ci.sh (sourced). Each is
#   name  engine  program and arguments (@@: the input file)  [seeds] [dictionary]
# Paths are relative to the repository; S stands for the fuzz stories.
fuzz_targets() {
  cat <<'LIST'
story     afl       velt_fuzz story @@                         story    -
blorb     afl       velt_fuzz story @@                         blorb    blorb
save5     afl       velt_fuzz save @@ S/regress_restore.z5     save5    save
save3     afl       velt_fuzz save @@ S/regress_restore.z3     save3    save
config3   afl       velt_fuzz config @@ S/sidefiles_play.z3    config   config
config5   afl       velt_fuzz config @@ S/sidefiles_play.z5    config   config
replay5   afl       velt_fuzz replay @@ S/regress_replay.z5    replay   replay
replay3   afl       velt_fuzz replay @@ S/regress_replay.z3    replay   replay
zstring   libfuzzer fuzz_zstring                               -        -
tokenise5 libfuzzer fuzz_tokenise                              -        -
tokenise3 libfuzzer fuzz_tokenise S/regress_tokenise.z3          -        -
LIST
}
