# The canvas text of a sheet page: 36 names shortened to the cell, measured and drawn.
add_executable(text_bench ${CMAKE_CURRENT_LIST_DIR}/text_bench.cpp)
target_link_libraries(text_bench PRIVATE sw_sheet)
