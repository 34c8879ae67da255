// A FUSE file system with one file, /disk, backed by an image file: every
// write to /disk is applied to the image and appended to a log, and so is
// every fsync, in the order they arrive. A loop device on /disk is a block
// device whose log says exactly what a disk was asked to keep and when it
// was asked to make it durable (the loop driver turns a cache flush into an
// fsync of its backing file).
//
// A second file, /mark, takes a label: writing "lock" to it appends a mark
// record to the log, so the harness can tell which part of its script a
// point of the log belongs to.
//
//   block_logger IMAGE LOG MOUNTPOINT [-f] [fuse options]
//
// Log records, little-endian, one after another:
//   'W' u64 offset u32 length  data[length]
//   'F' u64 0      u32 0                       fsync of /disk
//   'M' u64 0      u32 length  label[length]
#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int image_fd = -1;
static int log_fd = -1;
static off_t image_size = 0;
static pthread_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;
static int log_failed = 0;

static int write_all(int fd, const void* data, size_t size) {
  const char* p = data;
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += n;
    size -= (size_t)n;
  }
  return 0;
}

// Appends one record; a log that cannot be written fails the operation, so
// the run on top sees an I/O error instead of the log silently missing a
// write.
static int log_record(char type, uint64_t offset, const char* data, uint32_t length) {
  unsigned char head[13];
  head[0] = (unsigned char)type;
  for (int i = 0; i < 8; ++i) head[1 + i] = (unsigned char)(offset >> (8 * i));
  for (int i = 0; i < 4; ++i) head[9 + i] = (unsigned char)(length >> (8 * i));
  if (write_all(log_fd, head, sizeof head) != 0 || (length > 0 && write_all(log_fd, data, length) != 0)) {
    log_failed = 1;
    return -EIO;
  }
  return 0;
}

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (strcmp(path, "/disk") == 0) {
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 1;
    st->st_size = image_size;
    return 0;
  }
  if (strcmp(path, "/mark") == 0) {
    st->st_mode = S_IFREG | 0200;
    st->st_nlink = 1;
    return 0;
  }
  return -ENOENT;
}

static int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags) {
  (void)offset;
  (void)fi;
  (void)flags;
  if (strcmp(path, "/") != 0) return -ENOENT;
  fill(buf, ".", NULL, 0, 0);
  fill(buf, "..", NULL, 0, 0);
  fill(buf, "disk", NULL, 0, 0);
  fill(buf, "mark", NULL, 0, 0);
  return 0;
}

static int fs_open(const char* path, struct fuse_file_info* fi) {
  if (strcmp(path, "/disk") != 0 && strcmp(path, "/mark") != 0) return -ENOENT;
  // Every write reaches this process as it is made, in the order the loop
  // driver makes it: no page cache of the kernel in between.
  fi->direct_io = 1;
  return 0;
}

static int fs_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
  (void)size;
  (void)fi;
  // "echo label > mark" truncates first; the disk keeps its size.
  return strcmp(path, "/mark") == 0 ? 0 : -EPERM;
}

static int fs_read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
  (void)fi;
  if (strcmp(path, "/disk") != 0) return -EACCES;
  if (offset >= image_size) return 0;
  if ((off_t)size > image_size - offset) size = (size_t)(image_size - offset);
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(image_fd, buf + done, size - done, offset + (off_t)done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (n == 0) {
      memset(buf + done, 0, size - done);
      break;
    }
    done += (size_t)n;
  }
  return (int)size;
}

static int fs_write(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
  (void)fi;
  pthread_mutex_lock(&log_mutex);
  int result;
  if (strcmp(path, "/mark") == 0) {
    size_t length = size;
    while (length > 0 && (buf[length - 1] == '\n' || buf[length - 1] == '\r')) --length;
    result = log_record('M', 0, buf, (uint32_t)length);
    if (result == 0) result = (int)size;
  } else if (strcmp(path, "/disk") != 0) {
    result = -ENOENT;
  } else if (offset < 0 || offset >= image_size || (off_t)size > image_size - offset) {
    result = -ENOSPC;
  } else {
    result = log_record('W', (uint64_t)offset, buf, (uint32_t)size);
    size_t done = 0;
    while (result == 0 && done < size) {
      ssize_t n = pwrite(image_fd, buf + done, size - done, offset + (off_t)done);
      if (n < 0) {
        if (errno == EINTR) continue;
        result = -errno;
        break;
      }
      done += (size_t)n;
    }
    if (result == 0) result = (int)size;
  }
  pthread_mutex_unlock(&log_mutex);
  return result;
}

static int fs_fsync(const char* path, int datasync, struct fuse_file_info* fi) {
  (void)datasync;
  (void)fi;
  if (strcmp(path, "/disk") != 0) return 0;
  pthread_mutex_lock(&log_mutex);
  int result = log_record('F', 0, NULL, 0);
  pthread_mutex_unlock(&log_mutex);
  return result;
}

static const struct fuse_operations operations = {
    .getattr = fs_getattr,
    .readdir = fs_readdir,
    .open = fs_open,
    .truncate = fs_truncate,
    .read = fs_read,
    .write = fs_write,
    .fsync = fs_fsync,
};

int main(int argc, char* argv[]) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s IMAGE LOG MOUNTPOINT [fuse options]\n", argv[0]);
    return 2;
  }
  image_fd = open(argv[1], O_RDWR);
  if (image_fd < 0) {
    perror(argv[1]);
    return 1;
  }
  struct stat st;
  if (fstat(image_fd, &st) != 0) {
    perror(argv[1]);
    return 1;
  }
  image_size = st.st_size;
  log_fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
  if (log_fd < 0) {
    perror(argv[2]);
    return 1;
  }
  // fuse_main gets: program, mount point, then the caller's options; one
  // thread, so the log's order is the order requests were served in.
  char** fuse_argv = calloc((size_t)argc, sizeof *fuse_argv);
  int fuse_argc = 0;
  fuse_argv[fuse_argc++] = argv[0];
  fuse_argv[fuse_argc++] = argv[3];
  fuse_argv[fuse_argc++] = "-s";
  for (int i = 4; i < argc; ++i) fuse_argv[fuse_argc++] = argv[i];
  int status = fuse_main(fuse_argc, fuse_argv, &operations, NULL);
  free(fuse_argv);
  if (fsync(log_fd) != 0 || close(log_fd) != 0) log_failed = 1;
  if (log_failed) {
    fprintf(stderr, "block_logger: the log could not be written in full\n");
    return 1;
  }
  return status;
}
