import { Select } from "../../../components/Select";
import { Input, inputClasses } from "../../../components/TextField";
import { cx } from "../../../lib/classNames";
import { useLibraryCategories } from "../api/library";

// The search field and the category choice over a list of library entries. A failed load of the
// categories leaves only "All Categories".
export function LibraryFilters({
  search,
  category,
  onSearch,
  onCategory,
  placeholder,
}: {
  search: string;
  category: string;
  onSearch: (text: string) => void;
  onCategory: (category: string) => void;
  placeholder: string;
}) {
  const categories = useLibraryCategories().data ?? [];
  return (
    <div className="flex gap-2.5">
      <Input
        type="search"
        aria-label="Search"
        value={search}
        placeholder={placeholder}
        onChange={(event) => onSearch(event.target.value)}
        className={cx(inputClasses, "flex-1")}
      />
      <Select
        aria-label="Category"
        value={category}
        onChange={(event) => onCategory(event.target.value)}
        className="py-2 pl-2.5 text-control text-fg min-w-45"
      >
        <option value="">All Categories</option>
        {categories.map((name) => (
          <option key={name} value={name}>
            {name}
          </option>
        ))}
      </Select>
    </div>
  );
}
