/* The reference of hive_bench.cpp: one hivex_open of a hive file plus a full walk through the
 * libhivex API reading every key name, value name, value type and value data, timed in-process
 * the same way. Prints the time in milliseconds and what was read, in hive_bench.cpp's units:
 * names in characters (UTF-8 decoded) and their code sum, data in bytes and their sum. Built with
 * the C compiler and -lhivex by hive_bench.sh. */
#include <hivex.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

struct totals {
  unsigned long long keys, values, name_chars, name_sum, type_sum, data_bytes, data_sum, errors;
};

static void count_name(const char *name, struct totals *t) {
  const unsigned char *p = (const unsigned char *) name;
  while (*p) {
    unsigned int c = *p++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= more == 3 ? 0x07 : more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
    while (more-- > 0 && *p) c = (c << 6) | (*p++ & 0x3F);
    t->name_chars++;
    t->name_sum += c;
  }
}

/* Depth-first like hive_bench.cpp; the depth bound keeps a looping index from running away. */
static void walk(hive_h *h, hive_node_h node, unsigned depth, struct totals *t) {
  char *name = hivex_node_name(h, node);
  if (!name) {
    t->errors++;
    return;
  }
  t->keys++;
  count_name(name, t);
  free(name);
  hive_value_h *values = hivex_node_values(h, node);
  if (!values) {
    t->errors++;
  } else {
    for (size_t i = 0; values[i]; i++) {
      hive_type type;
      size_t len;
      char *key = hivex_value_key(h, values[i]);
      if (!key || hivex_value_type(h, values[i], &type, &len) == -1) {
        free(key);
        t->errors++;
        continue;
      }
      count_name(key, t);
      free(key);
      char *data = hivex_value_value(h, values[i], &type, &len);
      if (!data) {
        t->errors++;
        continue;
      }
      t->values++;
      t->type_sum += type;
      t->data_bytes += len;
      for (size_t j = 0; j < len; j++) t->data_sum += (unsigned char) data[j];
      free(data);
    }
    free(values);
  }
  hive_node_h *children = hivex_node_children(h, node);
  if (!children) {
    t->errors++;
    return;
  }
  for (size_t i = 0; children[i]; i++) {
    if (depth < 512) walk(h, children[i], depth + 1, t);
  }
  free(children);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s HIVE\n", argv[0]);
    return 2;
  }
  struct timespec start, end;
  struct totals t = {0};
  clock_gettime(CLOCK_MONOTONIC, &start);
  hive_h *h = hivex_open(argv[1], 0);
  if (!h) {
    perror(argv[1]);
    return 1;
  }
  walk(h, hivex_root(h), 0, &t);
  clock_gettime(CLOCK_MONOTONIC, &end);
  hivex_close(h);
  double ms = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
  printf("%.1f ms keys=%llu values=%llu name_chars=%llu name_sum=%llu type_sum=%llu data_bytes=%llu "
         "data_sum=%llu errors=%llu\n",
         ms, t.keys, t.values, t.name_chars, t.name_sum, t.type_sum, t.data_bytes, t.data_sum, t.errors);
  return t.errors == 0 ? 0 : 1;
}
