# cmake -DSAMPLE_SRC=... -DOUT=... -P MakeDemoSource.cmake
# The demo content source: the sample content plus bulk files (seeded, so every build packs the
# same bytes) large enough that the download is something to watch.
file(REMOVE_RECURSE ${OUT})
file(COPY ${SAMPLE_SRC}/ DESTINATION ${OUT})
set(seed 1)
foreach(name maps voices music movies)
  foreach(part 1 2)
    math(EXPR seed "${seed} + 1")
    string(RANDOM LENGTH 655360 RANDOM_SEED ${seed} text)
    file(WRITE ${OUT}/bulk/${name}_${part}.txt "${text}")
  endforeach()
endforeach()
